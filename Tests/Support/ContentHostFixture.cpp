/*
 * Runs a content host inside the test process and gives tests the means to query it. The clock and
 * time zone are replaced before the host starts and restored after it is gone. Fetches are
 * synchronous, with JSON parsing built on the plain fetch, while the host's log lines are gathered
 * under a mutex by a callback and waited for through a condition variable. A separate checker
 * tests the layout of movie entries.
 */
#include "Support/ContentHostFixture.h"

#include "Foundation/NSDate.h"
#include "Foundation/NSJSONSerialization.h"
#include "Foundation/NSTimeZone.h"
#include "Foundation/NSURLConnection.h"
#include "PJDownloadToken.h"

void ContentHostTest::SetUp() {
    // The clock answers in seconds since the 2001 reference date, not since 1970, so the fixed
    // 1781550000 becomes 803242800.
    NSDate::setClock([] { return NSDate::dateWithTimeIntervalSince1970(kNow1970).timeIntervalSinceReferenceDate(); });
    NSTimeZone::setDefaultTimeZone(NSTimeZone::timeZoneWithName("America/Los_Angeles"));
    startHost(smallOptions());
}

void ContentHostTest::TearDown() {
    // The host goes first, while the fixed clock still holds. Its log callback uses the fixture's
    // mutex and log, which are declared after host_ and so would be destroyed before it.
    if (host_) host_->stop();
    host_.reset();
    NSDate::setClock(nullptr);
    NSTimeZone::setDefaultTimeZone(nullptr);
}

ContentHostOptions ContentHostTest::smallOptions() {
    std::string error;
    // Port 0 lets the system choose a free port, so tests running side by side do not collide.
    auto options = ContentHostOptions::parse({"--port", "0", "--catalogue-size", "40", "--cache-dir", MB_TEST_CACHE_DIR}, &error);
    EXPECT_TRUE(options) << error;
    options->theaterCount = 12;
    return *options;
}

void ContentHostTest::startHost(const ContentHostOptions& options) {
    // The old host is gone before the new one is made, but log_ is kept: after a restart, logLines
    // counts the earlier host's lines too.
    if (host_) host_->stop();
    host_.reset();
    std::string error;
    host_ = ContentHostServer::create(options, &error, [this](const std::string& line) {
        std::lock_guard lock(logMutex_);
        log_.push_back(line);
        logged_.notify_all();
    });
    ASSERT_TRUE(host_) << error;
    ASSERT_TRUE(host_->bind(&error)) << error;
    host_->start();
}

std::string ContentHostTest::signedPath(const std::string& pathAndQuery) {
    std::string out;
    // Signed with the same fixed time the clock answers, so the token's window does not depend on
    // when the test runs.
    const int result =
        PJAppendDownloadToken(pathAndQuery, static_cast<uint32_t>(kNow1970), kPJDownloadTokenWindow,
                              kPJDownloadTokenKey, std::nullopt, kPJDownloadTokenParameterName, nullptr, &out);
    EXPECT_EQ(result, kPJDownloadTokenOK);
    return out;
}

// Any HTTP answer counts as fetched, a 404 included; failed is set only when the URL is malformed
// or no HTTP response with data came back.
ContentHostTest::Fetched ContentHostTest::fetch(const std::string& pathAndQuery) {
    Fetched fetched;
    auto nsurl = NSURL::URLWithString(url(pathAndQuery));
    if (!nsurl) {
        ADD_FAILURE() << "not a URL: " << pathAndQuery;
        fetched.failed = true;
        return fetched;
    }
    auto request = NSURLRequest::requestWithURL_cachePolicy_timeoutInterval(
        nsurl, NSURLRequestCachePolicy::ReloadIgnoringLocalCacheData, 30);
    std::shared_ptr<NSURLResponse> response;
    NSError error;
    auto data = NSURLConnection::sendSynchronousRequest_returningResponse_error(*request, &response, &error);
    auto http = std::dynamic_pointer_cast<NSHTTPURLResponse>(response);
    if (!data || !http) {
        fetched.failed = true;
        fetched.error = error.localizedDescription();
        return fetched;
    }
    fetched.status = http->statusCode();
    fetched.body.assign(data->begin(), data->end());
    fetched.contentType = http->valueForHTTPHeaderField("Content-Type").value_or("");
    return fetched;
}

Value ContentHostTest::fetchJSON(const std::string& pathAndQuery, int expectedStatus) {
    Fetched f = fetch(pathAndQuery);
    // A fetch that failed leaves the status at 0, so it is reported here. A wrong status does not
    // stop the parse, and the message shows up to 200 bytes of the body.
    EXPECT_EQ(f.status, expectedStatus) << pathAndQuery << ": " << f.body.substr(0, 200);
    NSError error;
    auto value = NSJSONSerialization::JSONObjectWithData_options_error(f.body, 0, &error);
    if (!value) {
        ADD_FAILURE() << pathAndQuery << " is not JSON: " << error.localizedDescription();
        return Value();
    }
    return *value;
}

std::vector<std::string> ContentHostTest::logLines(size_t n) {
    std::unique_lock lock(logMutex_);
    // The condition is tested before waiting, so lines already logged, or an n of 0, return at
    // once. After the time limit the result may hold fewer than n lines.
    logged_.wait_for(lock, std::chrono::seconds(10), [&] { return log_.size() >= n; });
    return log_;
}

namespace {

// Checks the shape only: "2026-06-15" passes and "2026-6-15" is too short, but the month and day
// are not checked for range.
bool isDay(const Value& v) {
    const auto s = v.asString();
    if (!s || s->size() != 10 || (*s)[4] != '-' || (*s)[7] != '-') return false;
    for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
        // The cast is needed because isdigit is undefined for a negative char.
        if (!std::isdigit(static_cast<unsigned char>((*s)[i]))) return false;
    }
    return true;
}

bool isStringArray(const Value& v, bool nonEmpty) {
    if (!v.isArray() || (nonEmpty && v.count() == 0)) return false;
    for (size_t i = 0; i < v.count(); ++i) {
        if (!v.at(i).isString()) return false;
    }
    return true;
}

}  // namespace

// A failed ASSERT leaves only this function, so a caller looping over a list goes on to the next
// entry; the trace names the entry by its id.
void ExpectMovieEntry(const Value& entry) {
    SCOPED_TRACE(entry["id"].stringValue());
    ASSERT_TRUE(entry.isDictionary());
    EXPECT_TRUE(entry["id"].isString());
    EXPECT_EQ(entry["filmId"], entry["id"]);
    EXPECT_TRUE(entry["title"].isString() && !entry["title"].asString()->empty());
    const Value& posters = entry["posters"];
    for (const char* key : {"poster", "large_poster", "xlarge_poster", "source_poster"}) {
        ASSERT_TRUE(posters[key].isString()) << key;
        // A find limited to position 0 is a test for the prefix.
        EXPECT_EQ(posters[key].asString()->rfind("/images/posters/", 0), 0u) << key;
    }
    if (!entry["releasedate"].isNull()) {
        EXPECT_TRUE(isDay(entry["releasedate"]));
    }
    EXPECT_TRUE(entry["runtime"].isString() && entry["runtime"].integerValue() > 0);
    EXPECT_TRUE(isStringArray(entry["actors"], true));
    EXPECT_TRUE(isStringArray(entry["genre"], true));
    EXPECT_TRUE(entry["rating"].isString());
    EXPECT_TRUE(entry["showtimes"].isBool());
    EXPECT_TRUE(isDay(entry["dateAdded"]));
    ASSERT_TRUE(entry["trailers"].isArray());
    for (size_t i = 0; i < entry["trailers"].count(); ++i) {
        const Value& t = entry["trailers"].at(i);
        EXPECT_TRUE(t.isDictionary());
        if (!t["exclusive"].isNull()) {
            EXPECT_TRUE(t["exclusive"].isBool());
        }
    }
    // An optional rating: when it is present, isCertifiedFresh must come with it as a boolean.
    if (!entry["tomatoRating"].isNull()) {
        EXPECT_TRUE(entry["tomatoRating"].isString());
        EXPECT_TRUE(entry["isCertifiedFresh"].isBool());
    }
    if (!entry["BrivoAvailability"].isNull()) {
        EXPECT_TRUE(entry["BrivoAvailability"] == Value("buy") || entry["BrivoAvailability"] == Value("preorder"));
        ASSERT_TRUE(entry["RodudIRL"].isString());
        EXPECT_EQ(entry["RodudIRL"].asString()->rfind("http://", 0), 0u);
    }
}
