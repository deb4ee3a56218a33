/*
 * Checks how WebServicesAdaptor turns a request string into a signed URL, decides whether to send
 * it, and reports the answer as text, status and error. Tests on AdaptorTest run under a fixed
 * clock, so a token worked out here can be compared with the adaptor's character by character;
 * small local servers supply the odd answers, and RecordingAdaptor shows which hooks ran. Tests on
 * AdaptorHostTest talk to a sample content host, which judges the tokens itself. Settings, clock,
 * locale, device and the offline flag are shared by the whole process, so changes have to be
 * undone. The key and the answer limit are read when an adaptor is made, so a test changes those
 * settings first and makes the adaptor afterwards.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "AppSettings.h"
#include "CommonCrypto/CommonDigest.h"
#include "Foundation/NSDate.h"
#include "Foundation/NSDateFormatter.h"
#include "Foundation/NSJSONSerialization.h"
#include "Foundation/NSLocale.h"
#include "Foundation/NSThread.h"
#include "Foundation/NSTimeZone.h"
#include "Foundation/NSURLConnection.h"
#include "Foundation/NSURLRequest.h"
#include "PJDownloadToken.h"
#include "Support/ContentHostFixture.h"
#include "Support/TestHTTPServer.h"
#include "SystemConfiguration/SCNetworkReachability.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UIDeviceSettings.h"
#include "WebServicesAdaptor.h"

namespace {

constexpr double kNow1970 = 1781550000;  // 2026-06-15 19:00:00 UTC
// Eight hours after the fixed clock: 1781550000 + 28800 = 1781578800, which fits in 32 unsigned
// bits. Signed URLs match this expiry only while the clock set in AdaptorTest::SetUp is in force.
constexpr uint32_t kExpiry = static_cast<uint32_t>(kNow1970) + 28800;

// The token written out from its definition, without the application's routines:
// MD5(key + MD5(expiry as 4 little-endian bytes + path + key)), in lower-case hex.
std::string independentToken(const std::string& path, uint32_t expiry, const std::string& key) {
    std::string inner;
    // The lowest byte goes first: 1781578800 is 0x6a30bc30, so the bytes appended are 30 bc 30 6a.
    // Writing them by shifts gives the same order whatever the byte order of the machine.
    for (int shift = 0; shift < 32; shift += 8) inner += static_cast<char>((expiry >> shift) & 0xff);
    inner += path + key;
    unsigned char innerDigest[16];
    CC_MD5(inner.data(), static_cast<CC_LONG>(inner.size()), innerDigest);
    // The inner digest goes in as its 16 raw bytes, not as hex. The explicit length matters
    // because a digest may contain a zero byte, at which a plain C string would end.
    const std::string outer = key + std::string(reinterpret_cast<const char*>(innerDigest), 16);
    unsigned char digest[16];
    CC_MD5(outer.data(), static_cast<CC_LONG>(outer.size()), digest);
    std::string hex;
    // Two hex digits and the terminating zero that snprintf writes.
    char byte[3];
    for (unsigned char b : digest) {
        std::snprintf(byte, sizeof byte, "%02x", b);
        hex += byte;
    }
    return hex;
}

std::string independentlySigned(const std::string& path, const std::string& key = std::string(kPJDownloadTokenKey)) {
    // The separator is chosen from the path but is not hashed, whereas an existing query is.
    // "/a.json" becomes "/a.json?downloadKey3=1781578800_" and 32 hex digits; "/search?q=http"
    // gets "&downloadKey3=..." instead, with "?q=http" included in the hash.
    const char separator = path.find('?') == std::string::npos ? '?' : '&';
    return path + separator + "downloadKey3=" + std::to_string(kExpiry) + "_" + independentToken(path, kExpiry, key);
}

// An adaptor that remembers which of its quiet hooks ran.
class RecordingAdaptor : public WebServicesAdaptor {
public:
    void errorMessage(std::string_view message) override { messages.emplace_back(message); }
    void webConnectionNotFound() override { ++notFound; }
    void returnDataInvalid() override { ++invalid; }

    // The records add up over the life of the adaptor and are never cleared, so a test that wants
    // counts for a single request needs a new adaptor.
    std::vector<std::string> messages;
    int notFound = 0;
    int invalid = 0;
};

// Every test starts from the settings of the environment, a fixed clock, and an active application.
class AdaptorTest : public ::testing::Test {
protected:
    void SetUp() override {
        AppSettings::reloadFromEnvironment();
        // The clock has to answer in seconds since the reference date, 2001-01-01 UTC, not since
        // 1970. The conversion turns 1781550000 into 1781550000 - 978307200 = 803242800.
        NSDate::setClock(
            [] { return NSDate::dateWithTimeIntervalSince1970(kNow1970).timeIntervalSinceReferenceDate(); });
        // Remembered, not changed: a run that was already forced offline is put back that way in
        // TearDown, whatever the test did to the flag in between.
        wasOffline_ = SCNetworkReachabilityIsForcedOffline();
        application_ = std::make_shared<UIApplication>();
        UIApplication::setSharedApplication(application_);
    }
    // Undoes the changes tests make to process-wide state, including the download key and feed
    // limit, which go back with the reload of AppSettings. The default time zone is not among
    // them, so a test that sets it must reset it itself.
    void TearDown() override {
        UIApplication::setSharedApplication(nullptr);
        SCNetworkReachabilitySetForcedOffline(wasOffline_);
        NSDate::setClock(nullptr);
        NSLocale::setCurrentLocaleIdentifier("");
        UIDeviceSettings::reloadFromEnvironment();
        AppSettings::reloadFromEnvironment();
    }

    // The adaptor takes its key and answer limit from the settings as they stand at this call;
    // only the root is replaced afterwards. Change the settings before calling.
    std::shared_ptr<RecordingAdaptor> adaptorFor(const std::string& root) {
        auto adaptor = std::make_shared<RecordingAdaptor>();
        adaptor->setRootUrl(root);
        return adaptor;
    }

    std::shared_ptr<UIApplication> application_;
    bool wasOffline_ = false;
};

// ---- Signing and request kinds -----------------------------------------------------------------

TEST_F(AdaptorTest, RelativePathsAreSignedBelowTheContentHost) {
    auto adaptor = std::make_shared<WebServicesAdaptor>();
    EXPECT_EQ(adaptor->rootUrl(), "http://127.0.0.1:8642");
    struct Case {
        std::string request;
        std::string signedPath;
    };
    const Case cases[] = {
        {"/iosdata/v2/popular/most_pop.json", "/iosdata/v2/popular/most_pop.json"},
        // A path that already has a query joins the token with "&".
        {"/trailers/home/scripts/quickfind_ios.php?q=star%20light",
         "/trailers/home/scripts/quickfind_ios.php?q=star%20light"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        EXPECT_EQ(adaptor->URLStringForRequest(c.request), "http://127.0.0.1:8642" + independentlySigned(c.signedPath));
    }
    // The result is the whole path with its token attached, not the token alone. An empty path has
    // nothing to sign and gives no value, which differs from an empty string.
    EXPECT_EQ(adaptor->returnTokenForString("/a.json"), independentlySigned("/a.json"));
    EXPECT_EQ(adaptor->returnTokenForString(""), std::nullopt);

    // The key is a setting, read when the adaptor is made.
    AppSettings::setDownloadKey("AnotherSharedKey");
    // A second adaptor is needed because the first one goes on using the key it read when it was
    // made.
    auto other = std::make_shared<WebServicesAdaptor>();
    EXPECT_EQ(other->returnTokenForString("/a.json"), independentlySigned("/a.json", "AnotherSharedKey"));
}

TEST_F(AdaptorTest, OnlyHttpURLsAreAbsoluteAndOnlyPathsAreSigned) {
    auto adaptor = std::make_shared<WebServicesAdaptor>();
    struct Case {
        std::string request;
        std::optional<std::string> url;
    };
    const Case cases[] = {
        {"http://example.com/feed.json", "http://example.com/feed.json"},
        {"HTTPS://example.com/a?b=1", "HTTPS://example.com/a?b=1"},
        // "http" elsewhere in the string does not make it absolute.
        {"/search?q=http", "http://127.0.0.1:8642" + independentlySigned("/search?q=http")},
        // Never followed: other schemes, relative references, nothing.
        {"file:///etc/passwd", std::nullopt},
        {"ftp://example.com/a", std::nullopt},
        {"javascript:alert(1)", std::nullopt},
        {"httpx://example.com/", std::nullopt},
        {"feed.json", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        EXPECT_EQ(adaptor->URLStringForRequest(c.request), c.url);
    }
}

TEST_F(AdaptorTest, ShowtimeScriptQueriesStartWithDistanceAndPage) {
    struct Case {
        int32_t limit;
        const char* expected;
    };
    // A limit of zero or less means the default of 15. The figure is written twice, as limit and
    // as items_per_page, and the caller's location query comes last.
    const Case cases[] = {
        {0, "http://h/s.php?distance=30&limit=15&items_per_page=15&postal_code=95401"},
        {-3, "http://h/s.php?distance=30&limit=15&items_per_page=15&postal_code=95401"},
        {7, "http://h/s.php?distance=30&limit=7&items_per_page=7&postal_code=95401"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WebServicesAdaptor::showtimesURL("postal_code=95401", "http://h/s.php", c.limit), c.expected);
    }
    EXPECT_EQ(WebServicesAdaptor::getLocationStringForZipcode("95401"), "postal_code=95401");
    // The zip code is user input: "&" becomes %26 and "=" becomes %3D, so "9&x=1" stays one value
    // instead of adding a parameter x.
    EXPECT_EQ(WebServicesAdaptor::getLocationStringForZipcode("9&x=1"), "postal_code=9%26x%3D1");
    EXPECT_EQ(WebServicesAdaptor::getLocationStringForLatitude_forLongitude("38.440000", "-122.710000"),
              "location_lat=38.440000&location_long=-122.710000");
}

TEST_F(AdaptorTest, FeaturedFileFollowsTheDevice) {
    struct Case {
        UIUserInterfaceIdiom idiom;
        double scale;
        const char* file;
    };
    // Only the phone has a name of its own at both scales. The pad at scale 1 and the TV share the
    // plain file name.
    const Case cases[] = {
        {UIUserInterfaceIdiomPhone, 2, "featured_items_iphone_retina.json"},
        {UIUserInterfaceIdiomPhone, 1, "featured_items_iphone.json"},
        {UIUserInterfaceIdiomPad, 2, "featured_items_ipad_large.json"},
        {UIUserInterfaceIdiomPad, 1, "featured_items.json"},
        {UIUserInterfaceIdiomTV, 1, "featured_items.json"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        UIDeviceSettings::setIdiom(c.idiom);
        UIDeviceSettings::setScreenScale(c.scale);
        EXPECT_EQ(WebServicesAdaptor::featuredFileName(), c.file);
    }
}

TEST_F(AdaptorTest, DatesAreGregorianDaysWhateverTheUsersLocale) {
    NSTimeZone::setDefaultTimeZone(NSTimeZone::timeZoneWithName("America/Los_Angeles"));
    // 19:00 UTC less the seven hours of Pacific summer time. At midday a small slip in the zone
    // would not change the day, so a wrong result points to the calendar or the digits.
    const NSDate july4 = NSDate::dateWithTimeIntervalSince1970(1467658800);  // 2016-07-04 12:00 in Los Angeles
    // Thai dates use the Buddhist calendar by default (2016 is 2559), Saudi ones the Islamic
    // calendar, and the last entry counts years by era (2016 is Heisei 28). A formatter that
    // followed the user's locale would therefore send the host a year it can't match.
    for (const char* locale : {"en_US", "th_TH", "ar_SA", "ja_JP@calendar=japanese"}) {
        SCOPED_TRACE(locale);
        NSLocale::setCurrentLocaleIdentifier(locale);
        // A new thread makes its formatter under this locale setting.
        std::string written;
        // The join comes before the string is read, so the thread's write through the captured
        // reference is finished by then.
        std::thread([&] { written = WebServicesAdaptor::dateFormatter()->stringFromDate(july4); }).join();
        EXPECT_EQ(written, "2016-07-04");
    }
    // Needed here because the fixture's TearDown does not touch the time zone.
    NSTimeZone::setDefaultTimeZone(nullptr);

    // One formatter per thread, kept.
    auto mine = WebServicesAdaptor::dateFormatter();
    EXPECT_EQ(WebServicesAdaptor::dateFormatter(), mine);
    // Holding the pointer here keeps the other thread's formatter alive after that thread ends.
    // Otherwise its address could be used again and the comparison would prove nothing.
    std::shared_ptr<NSDateFormatter> theirs;
    std::thread([&] { theirs = WebServicesAdaptor::dateFormatter(); }).join();
    EXPECT_NE(theirs, mine);
}

// ---- The network check -------------------------------------------------------------------------

TEST_F(AdaptorTest, NetworkCheckFallsBackFromReachabilityToProbeToResolver) {
    // Makes the first step, reachability, say no, so that the result rests on the probe host and
    // then on the name in the root URL.
    SCNetworkReachabilitySetForcedOffline(true);
    struct Case {
        const char* probe;
        const char* root;
        bool online;
    };
    // Names under .invalid are reserved and never resolve, so the failing rows do not depend on
    // the network the test runs in. The row with 127.example.invalid guards against taking a
    // leading "127." for a loopback address.
    const Case cases[] = {
        {"127.0.0.1", "http://content.invalid", true},     // the probe host is reachable
        {"probe.invalid", "http://localhost:8642", true},  // the content host's name resolves
        {"probe.invalid", "http://content.invalid", false},
        {"probe.invalid", "http://127.example.invalid", false},  // a name, not a loopback address
        {"probe.invalid", "http://127.0.0.2:8642", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.probe) + " " + c.root);
        auto adaptor = adaptorFor(c.root);
        adaptor->setProbeHostName(c.probe);
        EXPECT_EQ(adaptor->checkNetworkStatusManual(), c.online);
    }
    SCNetworkReachabilitySetForcedOffline(false);
    // The probe names above were set on single adaptors; the setting that new adaptors start from
    // is untouched.
    EXPECT_EQ(AppSettings::probeHostName(), "127.0.0.1");
}

TEST_F(AdaptorTest, NoNetworkMeansNoRequest) {
    TestHTTPServer server;
    server.serve("/feed.json", 200, "[]", "application/json");
    SCNetworkReachabilitySetForcedOffline(true);
    auto adaptor = adaptorFor("http://content.invalid");
    adaptor->setProbeHostName("probe.invalid");
    // The target is a local server that would answer, while the adaptor's own root and probe
    // cannot be found. The zero request count below therefore shows that the network check stopped
    // the fetch, not that the server was out of reach.
    const WebServicesResponse response = adaptor->getMovieGallery(server.url("/feed.json"));
    EXPECT_FALSE(response.text);
    // Zero stands for no HTTP answer at all, as opposed to an error status sent by a host.
    EXPECT_EQ(response.statusCode, 0);
    EXPECT_EQ(adaptor->notFound, 1);
    EXPECT_EQ(server.requestCount(), 0u);
    EXPECT_FALSE(application_->isNetworkActivityIndicatorVisible());
}

// ---- Odd answers -------------------------------------------------------------------------------

TEST_F(AdaptorTest, BodiesComeBackWithTheirStatus) {
    TestHTTPServer server;
    const std::string fifty(50, 'x');
    server.serve("/ok.json", 200, fifty, "application/json");
    server.serve("/empty.json", 200, "", "application/json");
    server.serve("/missing.json", 404, "<html>not here</html>", "text/html");
    server.serve("/broken.json", 503, "", "text/plain");
    // A lone 0xE9 is "é" in Latin-1, but in UTF-8 it opens a sequence whose further bytes are
    // absent here, so the body cannot be decoded.
    server.serve("/latin1.json", 200, std::string("caf\xe9", 4), "text/plain");
    server.serve("/long.json", 200, std::string(100, 'y'), "text/plain");
    // Shortness is counted in UTF-16 units, not bytes: 99 three-byte characters are short, 50
    // characters outside the basic plane (100 units) are not, and a byte order mark is dropped.
    auto repeated = [](std::string_view piece, int times) {
        std::string out;
        for (int i = 0; i < times; ++i) out += piece;
        return out;
    };
    // The limit lies at 100 units. 99 euro signs take 297 bytes but only 99 units and are short;
    // 100 signs reach the limit and are not. Each face takes two units, so 49 of them make 98 and
    // 50 make exactly 100.
    const std::string euros99 = repeated("\u20ac", 99), euros100 = repeated("\u20ac", 100);
    const std::string faces49 = repeated("\U0001F600", 49), faces50 = repeated("\U0001F600", 50);
    server.serve("/euros99.json", 200, euros99, "text/plain");
    server.serve("/euros100.json", 200, euros100, "text/plain");
    server.serve("/faces49.json", 200, faces49, "text/plain");
    server.serve("/faces50.json", 200, faces50, "text/plain");
    server.serve("/marked.json", 200, "\xEF\xBB\xBF[1]", "application/json");
    struct Case {
        const char* path;
        std::optional<std::string> text;
        int status;
        bool cacheable;
        bool shortText;
    };
    // Text and status are reported separately: an error page keeps its text but may not be cached,
    // and a 200 whose body can't be decoded may not be cached either. An empty body still counts
    // as text, and as short text.
    const Case cases[] = {
        {"/ok.json", fifty, 200, true, true},
        {"/empty.json", "", 200, true, true},
        {"/missing.json", "<html>not here</html>", 404, false, true},
        {"/broken.json", "", 503, false, true},
        {"/latin1.json", std::nullopt, 200, false, false},  // not UTF-8: no text
        {"/long.json", std::string(100, 'y'), 200, true, false},
        {"/euros99.json", euros99, 200, true, true},
        {"/euros100.json", euros100, 200, true, false},
        {"/faces49.json", faces49, 200, true, true},
        {"/faces50.json", faces50, 200, true, false},
        {"/marked.json", "[1]", 200, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // A new adaptor for each case, so that the hook counts below belong to one request.
        auto adaptor = adaptorFor(server.baseURL());
        const WebServicesResponse response =
            adaptor->returnStringFromURL_errorMessage_error(server.url(c.path), "hint");
        EXPECT_EQ(response.text, c.text);
        EXPECT_EQ(response.statusCode, c.status);
        EXPECT_EQ(response.isCacheable(), c.cacheable);
        // The invalid-data hook depends on there being no text, not on the status: the 404 and 503
        // answers do not trigger it, the undecodable 200 does.
        EXPECT_EQ(adaptor->invalid, c.text ? 0 : 1);
        // Short texts go to the (silent) message hook with the caller's message.
        EXPECT_EQ(adaptor->messages, c.shortText ? std::vector<std::string>{"hint"} : std::vector<std::string>{});
    }
    EXPECT_FALSE(application_->isNetworkActivityIndicatorVisible());
}

TEST_F(AdaptorTest, AnAnswerThatNeverComesTimesOut) {
    TestHTTPServer server;
    server.get("/slow.json", [&](const httplib::Request&, httplib::Response& response) {
        // The handler holds its answer until the test opens the gate, so the time-out of 0.3 s is
        // certain to run out first, however slow the machine.
        server.gate().wait();
        response.set_content("late", "text/plain");
    });
    auto adaptor = adaptorFor(server.baseURL());
    adaptor->setTimeoutInterval(0.3);
    NSError error;
    const WebServicesResponse response =
        adaptor->returnStringFromURL_errorMessage_error(server.url("/slow.json"), "", &error);
    // Opened only after the fetch has returned, or "late" might arrive in time. It must be opened,
    // though, so that the waiting handler can finish before the server goes.
    server.gate().open();
    EXPECT_FALSE(response.text);
    EXPECT_EQ(error.domain, NSURLErrorDomain);
    EXPECT_EQ(error.code, NSURLErrorTimedOut);
    EXPECT_EQ(adaptor->invalid, 1);
}

// A feed that never ends (or is simply far too long) is cut at the answer limit: the fetch gives no
// text and an error of its own, instead of holding the whole body.
TEST_F(AdaptorTest, AnAnswerPastTheLimitGivesNoText) {
    TestHTTPServer server;
    const std::string feed = "[" + std::string(4000, ' ') + "]";
    server.serve("/fits.json", 200, feed, "application/json");
    // Shared ownership, because the handler and its content provider run on the server's side and
    // keep their own copies of the pointer. The counter is atomic since the test reads it while
    // chunks may still be produced.
    auto streamed = std::make_shared<std::atomic<int64_t>>(0);
    server.get("/endless.json", [streamed](const httplib::Request&, httplib::Response& response) {
        response.set_chunked_content_provider("application/json", [streamed](size_t, httplib::DataSink& sink) {
            const std::string chunk = "[" + std::string(64 * 1024 - 1, ' ');
            // Each chunk is 1 + 65535 = 65536 bytes. The stream gives up once more than 256 MiB
            // have been counted, so the test still ends if the client's limit fails to work.
            if (streamed->fetch_add(static_cast<int64_t>(chunk.size())) > (int64_t{256} << 20)) return false;
            return sink.write(chunk.data(), chunk.size());
        });
    });
    // The adaptor takes the setting when it is made.
    ASSERT_TRUE(AppSettings::setMaximumFeedBytes(int64_t(feed.size())));
    auto adaptor = adaptorFor(server.baseURL());
    // The limit equals the feed's size, 1 + 4000 + 1 = 4002 bytes, so the next check shows that an
    // answer of exactly the limit is still accepted.
    EXPECT_EQ(adaptor->maximumAnswerBytes(), int64_t(feed.size()));
    EXPECT_EQ(adaptor->returnStringFromURL_errorMessage_error(server.url("/fits.json"), "").text, feed);

    // Overrides the limit on this adaptor alone: 1 MiB, or 16 of the chunks above.
    adaptor->setMaximumAnswerBytes(1 << 20);
    NSError error;
    const WebServicesResponse response =
        adaptor->returnStringFromURL_errorMessage_error(server.url("/endless.json"), "", &error);
    EXPECT_FALSE(response.text);
    EXPECT_FALSE(response.isCacheable());
    EXPECT_EQ(error.domain, NSURLErrorDomain);
    EXPECT_EQ(error.code, NSURLErrorDataLengthExceedsMaximum);
    // The same adaptor fetched the fitting feed first, so a count of one also shows that the
    // earlier fetch did not report invalid data.
    EXPECT_EQ(adaptor->invalid, 1);
    // The counter includes chunks still in socket buffers when the client stops, so the bound is
    // well above the 1 MiB limit, yet far below the 256 MiB at which the stream ends by itself.
    EXPECT_LT(streamed->load(), int64_t{32} << 20);
}

TEST_F(AdaptorTest, InTheBackgroundTheRequestGetsOnlyTheTimeLeft) {
    TestHTTPServer server;
    server.serve("/feed.json", 200, "[]", "application/json");
    auto adaptor = adaptorFor(server.baseURL());
    ASSERT_EQ(adaptor->requestForString("/feed.json")->timeoutInterval(), NSURLRequest::defaultTimeoutInterval);

    // Ten seconds are kept back from the time left: 40 gives a time-out of 30 and 180 gives 170.
    // The tolerance of one second allows for the time the test itself uses up.
    application_->setBackgroundTimeAllowance(40);
    application_->simulateStateChange(UIApplicationStateBackground);
    // (the background time runs on while the test does)
    EXPECT_NEAR(adaptor->requestForString("/feed.json")->timeoutInterval(), 30, 1);
    EXPECT_EQ(adaptor->getMovieGallery("/feed.json").text, "[]");
    // More time left than a request gets in the foreground: it may take all of it, less the margin.
    application_->setBackgroundTimeAllowance(180);
    // The new allowance is set first and the application then goes through the active state, so
    // that it enters the background anew with that figure.
    application_->simulateStateChange(UIApplicationStateActive);
    application_->simulateStateChange(UIApplicationStateBackground);
    EXPECT_NEAR(adaptor->requestForString("/feed.json")->timeoutInterval(), 170, 1);

    // With 10 seconds or less left nothing is sent.
    application_->setBackgroundTimeAllowance(9);
    application_->simulateStateChange(UIApplicationStateActive);
    application_->simulateStateChange(UIApplicationStateBackground);
    // Here the request itself is null, and a fetch has to turn that into an answer without text.
    EXPECT_EQ(adaptor->requestForString("/feed.json"), nullptr);
    EXPECT_FALSE(adaptor->getMovieGallery("/feed.json").text);
    // The one request is the fetch made with 30 seconds left. requestForString only builds a
    // request and sends nothing.
    EXPECT_EQ(server.requestCount(), 1u);
    application_->simulateStateChange(UIApplicationStateActive);
}

// ---- Against the sample content host -----------------------------------------------------------

class AdaptorHostTest : public ContentHostTest {
protected:
    void SetUp() override {
        ContentHostTest::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so it has to be
        // looked for here before host() is used.
        if (HasFatalFailure()) return;  // no host to point at
        AppSettings::reloadFromEnvironment();
        // Made after the reload, so that it signs with the key from the environment and not with
        // one an earlier test had set.
        adaptor_ = std::make_shared<WebServicesAdaptor>();
        adaptor_->setRootUrl(host().baseURL());
    }
    void TearDown() override {
        // The adaptor goes first, while the host it points at still exists.
        adaptor_.reset();
        ContentHostTest::TearDown();
    }

    // Missing text and text that does not parse both give an empty Value, so a bad answer shows up
    // as a failed check in the test.
    static Value json(const WebServicesResponse& response) {
        if (!response.text) return Value();
        return NSJSONSerialization::JSONObjectWithData_options_error(*response.text, 0, nullptr).value_or(Value());
    }

    std::shared_ptr<WebServicesAdaptor> adaptor_;
};

TEST_F(AdaptorHostTest, SignedFeedsAreAccepted) {
    const std::string uid = host().catalogue().movies()[0].uid;
    struct Case {
        const char* name;
        std::function<WebServicesResponse(WebServicesAdaptor&)> fetch;
        bool array;
    };
    // The flag records whether the feed's outermost JSON value is an array. Readers of the two
    // kinds differ, so a feed that changed its shape would break them even with status 200.
    const Case cases[] = {
        {"movie", [&](WebServicesAdaptor& a) { return a.getMovie(uid); }, false},
        {"just added", [](WebServicesAdaptor& a) { return a.getThumbnailsJustAdded(); }, true},
        {"exclusive", [](WebServicesAdaptor& a) { return a.getThumbnailsExclusive(); }, true},
        {"genres", [](WebServicesAdaptor& a) { return a.getThumbnailsGenre("Drama"); }, true},
        {"calendar", [](WebServicesAdaptor& a) { return a.getThumbnailsCalendar(); }, true},
        {"most popular", [](WebServicesAdaptor& a) { return a.getThumbnailsMostPopular(); }, false},
        {"featured", [](WebServicesAdaptor& a) { return a.getThumbnailsFeatured(); }, false},
        {"hd", [](WebServicesAdaptor& a) { return a.getThumbnailsHD(); }, true},
        {"studios", [](WebServicesAdaptor& a) { return a.getThumbnailsStudio(); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const WebServicesResponse response = c.fetch(*adaptor_);
        EXPECT_EQ(response.statusCode, 200) << response.text.value_or("(no text)").substr(0, 200);
        const Value doc = json(response);
        EXPECT_EQ(doc.isArray(), c.array);
        EXPECT_GT(doc.count(), 0u);
    }
    EXPECT_EQ(json(adaptor_->getMovie(uid))["id"], Value(uid));

    // A wrong key is refused by the host, with its status passed up.
    AppSettings::setDownloadKey("NotTheSharedKey");
    // adaptor_ keeps the right key it was made with; only this new adaptor picks up the wrong one.
    // The altered setting lasts until the next reload, which SetUp performs.
    auto wrongKey = std::make_shared<WebServicesAdaptor>();
    wrongKey->setRootUrl(host().baseURL());
    const WebServicesResponse refused = wrongKey->getThumbnailsJustAdded();
    EXPECT_EQ(refused.statusCode, 403);
    EXPECT_FALSE(refused.isCacheable());
}

TEST_F(AdaptorHostTest, OutsideValuesStayInsideTheirParameter) {
    // A search term that would add parameters or start a fragment if it were not encoded.
    for (const std::string term :
         {"star light", "a&downloadKey3=1_x", "what#next?", "C++ & \xc3\xa9t\xc3\xa9", "http"}) {
        SCOPED_TRACE(term);
        const WebServicesResponse response = adaptor_->getThumbnailsSearch(term);
        ASSERT_EQ(response.statusCode, 200) << response.text.value_or("");
        // The host sends back the term as it understood it, so equality proves the whole round
        // trip. Unencoded, "a&downloadKey3=1_x" would arrive as "a" with a second token,
        // "what#next?" would lose what follows "#", and the pluses of "C++" could be read as
        // spaces.
        EXPECT_EQ(json(response)["term"], Value(term));
    }

    // A uid with query or path characters stays one path segment: an unknown movie, or a path the
    // host refuses, never another feed.
    EXPECT_EQ(adaptor_->getMovie("20001?x=1#top").statusCode, 404);
    EXPECT_EQ(adaptor_->getMovie("../popular/most_pop").statusCode, 403);
    // With an empty uid there is no movie to ask for, and the fetch gives no text.
    EXPECT_FALSE(adaptor_->getMovie("").text);
}

TEST_F(AdaptorHostTest, ScriptsAnswerUnsigned) {
    const Value page = json(adaptor_->getMovie(host().catalogue().movies()[2].uid));
    ASSERT_TRUE(page["webURL"].isString());
    // The feed's webURL is a path, so the host's base is put before it. Looking the page up must
    // lead back to the id the path came from.
    const Value found = json(adaptor_->getMovieIdWithWebURL(host().baseURL() + page["webURL"].stringValue()));
    EXPECT_EQ(found["movie_id"], page["id"]);

    const WebServicesResponse mail = adaptor_->getEmailMessage(page["id"].stringValue());
    EXPECT_EQ(mail.statusCode, 200);
    EXPECT_NE(mail.text.value_or("").find("<"), std::string::npos);

    const Value cities = json(adaptor_->getCityData("pine"));
    EXPECT_GT(cities["result"].count(), 0u);
    // Text that would add a parameter is searched for as it is.
    EXPECT_EQ(json(adaptor_->getCityData("pine&limit=1"))["result"].count(), 0u);

    const std::string where = WebServicesAdaptor::getLocationStringForZipcode("95401");
    const NSDate today = NSDate::date();
    const Value theaters = json(adaptor_->getTheatersWithLocation_forDate_limit(where, today, 0));
    // An assertion, because the lines below index into the array: it holds days, a day holds
    // pages, and a page holds theaters.
    ASSERT_TRUE(theaters.isArray());
    EXPECT_EQ(theaters.at(0)["show_date"], Value(kToday));
    // A limit of 0 was passed, so the host has received the default of 15, as in showtimesURL.
    EXPECT_EQ(theaters.at(0)["items_per_page"].integerValue(), 15);
    const Value theater = theaters.at(0)["pages"].at(0).at(0);
    ASSERT_TRUE(theater.isDictionary());

    const Value limited = json(adaptor_->getTheatersWithLocation_forDate_limit(where, today, 2));
    EXPECT_EQ(limited.at(0)["items_per_page"].integerValue(), 2);
    EXPECT_EQ(adaptor_->getTheatersDatesWithLocation_forDate(where, today).statusCode, 200);
}

TEST_F(AdaptorHostTest, ManyThreadsFetchAtOnce) {
    constexpr int kThreads = 8;
    std::atomic<int> good{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is captured by value because the loop changes t while threads are
        // starting; the rest is shared by reference and outlives them through the joins below.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 4; ++i) {
                const WebServicesResponse response =
                    (t + i) % 2 ? adaptor_->getThumbnailsMostPopular() : adaptor_->getThumbnailsSearch("a b");
                if (response.statusCode == 200 && response.text) ++good;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(good.load(), kThreads * 4);
    // Checked after all joins: overlapping fetches must switch the indicator on and off in
    // balance, or it would stay lit.
    EXPECT_FALSE(UIApplication::sharedApplication()->isNetworkActivityIndicatorVisible());
}

}  // namespace
