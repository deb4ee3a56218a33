/*
 * Runs a bag of settings, fetched as a property list, against a local HTTP server and checks its
 * parsing, caching, ageing and refreshing. Two clocks drive it apart from each other: the wall
 * clock decides how old a download is, and the monotonic clock decides when the bag's timer ticks.
 * A test usually sets the server's answer and the wall clock, then triggers a refresh by a tick, a
 * read, a notification or a direct call. Refreshes run on the bag's own queue, so the tests drain
 * that queue before they count requests or read new values.
 */
#include "Bag/QVBag.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <algorithm>
#include <cctype>
#include <sstream>
#include <string>
#include <vector>

#include "CommonCrypto/CommonDigest.h"
#include "Dispatch/MonotonicClock.h"
#include "Foundation/NSBundle.h"
#include "Foundation/NSData.h"
#include "Foundation/NSFileManager.h"
#include "Foundation/NSNotificationCenter.h"
#include "Foundation/NSPathUtilities.h"
#include "Foundation/NSPropertyListSerialization.h"
#include "Foundation/NSString.h"
#include "Networking/QVXReachability.h"
#include "Support/TemporaryDirectory.h"
#include "Support/TestHTTPServer.h"
#include "System/SystemLog.h"
#include "Utilities/QVLogger.h"

namespace {

constexpr double kStart = 800000000;  // the test's "now", seconds since 2001
// A download counts as stale once it is older than 0.9 * R. The tests also use plain ages of 19000
// and 19500 seconds, which must stay on either side of that limit if the interval changes.
constexpr double R = QVBag::kDefaultRefreshInterval;

std::string plist(const Value& value, NSPropertyListFormat format = NSPropertyListXMLFormat_v1_0) {
    auto data = NSPropertyListSerialization::dataWithPropertyList_format_options_error(value, format);
    // A value that cannot be serialized gives an empty string, so a mistake in a test document
    // shows up as an empty body.
    return data ? std::string(data->begin(), data->end()) : std::string();
}

Value::Data bagBytes(const std::string& text) { return Value::Data(text.begin(), text.end()); }

// Reads in binary mode so that the bytes can be compared exactly. A missing file gives an empty
// string, the same as an empty one.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

// A bag document: "BASE" {a: 1, b: 2, flag: false, nested: {key: "deep"}} and version "2.3" {b: 3, c: 4}.
const Value kDocument = Value::dictionary({
    {"BASE", Value::dictionary({{"a", 1}, {"b", 2}, {"flag", false}, {"nested", Value::dictionary({{"key", "deep"}})}})},
    {"2.3", Value::dictionary({{"b", 3}, {"c", 4}})},
    {"ignored", "text"},
});

TEST(QVBagParsing, MergesTheVersionOverTheBase) {
    const auto bag = std::make_shared<QVBag>(NSURL::URLWithString("http://bag.invalid/trailers"), R);
    struct Case {
        const char* name;
        std::optional<Value::Data> data;
        const char* version;
        Value expected;
    };
    // In the first row b is 2 in BASE and 3 in the running version, so 3 wins, while a, flag and
    // nested come through from BASE. A usable BASE is required: without it the result is null even
    // when the version's own dictionary is there. A missing or malformed version dictionary just
    // leaves BASE as it is.
    const Case cases[] = {
        {"running version", bagBytes(plist(kDocument)), "2.3",
         Value::dictionary({{"a", 1}, {"b", 3}, {"c", 4}, {"flag", false}, {"nested", kDocument["BASE"]["nested"]}})},
        {"binary format", bagBytes(plist(kDocument, NSPropertyListBinaryFormat_v1_0)), "2.3",
         Value::dictionary({{"a", 1}, {"b", 3}, {"c", 4}, {"flag", false}, {"nested", kDocument["BASE"]["nested"]}})},
        {"another version", bagBytes(plist(kDocument)), "2.4", kDocument["BASE"]},
        {"no BASE", bagBytes(plist(Value::dictionary({{"2.3", Value::dictionary({{"b", 3}})}}))), "2.3", Value()},
        {"BASE not a dictionary", bagBytes(plist(Value::dictionary({{"BASE", "text"}}))), "2.3", Value()},
        {"version not a dictionary", bagBytes(plist(Value::dictionary({{"BASE", kDocument["BASE"]}, {"2.3", 7}}))), "2.3",
         kDocument["BASE"]},
        {"root an array", bagBytes(plist(Value::array({kDocument}))), "2.3", Value()},
        {"garbage", bagBytes("<html>Service Unavailable</html>"), "2.3", Value()},
        {"empty", Value::Data(), "2.3", Value()},
        {"no data", std::nullopt, "2.3", Value()},
    };
    for (const Case& c : cases) {
        // One bag serves all the rows, so the version has to be set before each parse or the row
        // would use the one before it.
        bag->setAppVersion(c.version);
        EXPECT_EQ(bag->parseBagValuesFromData(c.data), c.expected) << c.name;
    }
}

// A bag against a local server, with its caches in a temporary folder, a settable wall clock, the
// monotonic clock for its timer, and the shared logger writing into a file the test reads.
class QVBagTest : public TemporaryDirectoryTest {
protected:
    QVBagTest() {
        SystemLog::setSystemLogEnabled(false);
        now_ = kStart;
        // The clock reads this fixture's member, so the destructor has to put the system clock
        // back before the fixture goes away.
        NSDate::setClock([this] { return now_.load(); });
        logPath_ = pathFor("log.txt");
        QVLogger::sharedLogger()->setAuxPath(logPath_);
        QVLogger::sharedLogger()->setLogToFileOnly(true);
        // Must come before any bag is made in a test, as the bag takes the running version from
        // the main bundle.
        setAppVersion("2.3");
        server_.get("/trailers", [this](const httplib::Request&, httplib::Response& response) {
            Answer answer;
            {
                // The answer is copied under the lock and the gate is waited on outside it, so a
                // test can still call serve while a request is held. The held request keeps the
                // answer it copied.
                std::lock_guard lock(mutex_);
                answer = answer_;
            }
            if (answer.gated) server_.gate().wait();
            response.status = answer.status;
            response.set_content(answer.body, answer.contentType);
        });
        serve(200, plist(kDocument));
    }

    ~QVBagTest() override {
        // The gate opens first: a fetch held there keeps the bag's queue busy, and draining that
        // queue in releaseBags would then wait forever. The process-wide settings go back only
        // after the bags are released, so a refresh still finishing runs with the test's log and
        // clock.
        server_.gate().open();
        releaseBags();
        QVLogger::sharedLogger()->setAuxPath(std::nullopt);
        QVLogger::sharedLogger()->setLogToFileOnly(false);
        NSBundle::setMainBundlePath("");
        NSDate::setClock(nullptr);
        SCNetworkReachabilitySetForcedOffline(false);
        SystemLog::setSystemLogEnabled(true);
    }

    // The main bundle's Info.plist names the running version.
    void setAppVersion(const std::string& version) {
        // Each version gets a folder of its own, so switching versions never rewrites the
        // Info.plist of a bundle already in use.
        const std::string bundle = pathFor("bundle-" + version);
        NSFileManager::defaultManager()->createDirectoryAtPath_withIntermediateDirectories_attributes_error(bundle, true,
                                                                                                            Value());
        NSData::writeToFile_atomically(plist(Value::dictionary({{"CFBundleShortVersionString", version}})),
                                       bundle + "/Info.plist", true);
        NSBundle::setMainBundlePath(bundle);
    }

    void serve(int status, std::string body, bool gated = false) {
        std::lock_guard lock(mutex_);
        answer_ = {status, std::move(body), "application/x-plist", gated};
    }

    // Lets refreshes still queued finish, then lets the bags go (their timers stop with them).
    void releaseBags() {
        // An empty synchronous block returns only after the work queued before it has run.
        for (const auto& bag : bags_) dispatch_sync(bag->dispatchQueue(), [] {});
        bags_.clear();
    }

    std::shared_ptr<QVBag> makeBag(const std::string& url) {
        auto bag = QVBag::initWithBagURL(NSURL::URLWithString(url));
        bags_.push_back(bag);
        return bag;
    }

    // Moves the monotonic clock and waits until the bag's queue has run every timer tick that came
    // due (a marker queued for the same moment comes after them, timers firing in order of time).
    void advanceTimers(const std::shared_ptr<QVBag>& bag, double seconds) {
        auto done = dispatch_semaphore_create(0);
        // The marker's time is taken before the clock moves, so the advance below reaches it
        // exactly. Taken afterwards, it would lie that many seconds ahead and the wait would run
        // out. With 0 seconds this simply runs what is already due, such as a new bag's first
        // tick.
        dispatch_after(dispatch_time(DISPATCH_TIME_NOW, static_cast<int64_t>(seconds * double(NSEC_PER_SEC))),
                       bag->dispatchQueue(), [done] { dispatch_semaphore_signal(done); });
        MonotonicClock::advanceSeconds(seconds);
        ASSERT_EQ(dispatch_semaphore_wait(done, dispatch_time(DISPATCH_TIME_NOW, 10 * int64_t(NSEC_PER_SEC))), 0);
    }

    std::vector<std::string> failureLines() const {
        // Reads the whole log again at each call, so the lines of earlier failures stay in the
        // list and the newest is last.
        std::vector<std::string> lines;
        std::istringstream log(readFile(logPath_));
        for (std::string line; std::getline(log, line);)
            if (line.find("Failed to fetch bag at URL") != std::string::npos) lines.push_back(line);
        return lines;
    }

    // Works out the folder apart from the bag's code: the MD5 of the full URL text as upper-case
    // hex, two digits for each of 16 bytes, so 32 characters.
    static std::string expectedCacheFolder(const std::string& url) {
        unsigned char digest[CC_MD5_DIGEST_LENGTH];
        CC_MD5(url.data(), static_cast<CC_LONG>(url.size()), digest);
        std::string hex;
        for (unsigned char byte : digest) hex += NSString::stringWithFormat("%02X", byte);
        return NSApplicationDirectories::caches() + "/QVBag/" + hex;
    }

    struct Answer {
        int status = 200;
        std::string body;
        std::string contentType;
        bool gated = false;
    };

    // Atomic because the test's thread sets it while bags read the clock from their queues.
    std::atomic<double> now_;
    std::string logPath_;
    std::mutex mutex_;
    Answer answer_;
    std::vector<std::shared_ptr<QVBag>> bags_;
    // Last, so it is destroyed first: its handler threads read answer_ and mutex_ until it stops.
    TestHTTPServer server_;
};

TEST_F(QVBagTest, FetchesAtOnceCachesTheBytesAndAnswersReads) {
    const std::string url = server_.url("/trailers");
    auto bag = makeBag(url);
    EXPECT_TRUE(NSString::hasPrefix(dispatch_queue_get_label(bag->dispatchQueue()), "com.kestrum.BrivoMobile.QVBag.0x"));
    EXPECT_EQ(bag->appVersion(), "2.3");
    EXPECT_EQ(bag->refreshInterval(), R);
    advanceTimers(bag, 0);  // the first tick comes at once

    ASSERT_EQ(server_.requestCount(), 1u);
    EXPECT_EQ(server_.requests()[0].method, "GET");
    // The date comes from the settable wall clock, so it equals the start time exactly.
    EXPECT_EQ(bag->lastFetchDate(), NSDate(kStart));
    EXPECT_FALSE(bag->bagNeedsUpdating());

    const std::string cacheFile = expectedCacheFolder(url) + "/bag.plist";
    EXPECT_EQ(bag->cacheFilePath(), cacheFile);
    const std::string folder = NSString::lastPathComponent(NSString::stringByDeletingLastPathComponent(cacheFile));
    EXPECT_EQ(folder.size(), 32u);
    EXPECT_TRUE(std::all_of(folder.begin(), folder.end(), [](char c) { return std::isdigit(c) || (c >= 'A' && c <= 'F'); }))
        << folder;
    EXPECT_EQ(readFile(cacheFile), plist(kDocument));  // exactly as downloaded

    const std::tuple<const char*, Value, Value> reads[] = {
        {"a", 1, Value()},
        {"b", 3, Value()},
        {"c", 4, Value()},
        {"missing", Value(), Value()},
        {"missing", "fallback", "fallback"},
        {"flag", false, true},  // a present false is not replaced by the default
    };
    for (const auto& [key, expected, fallback] : reads) {
        // A null in the third column means the row reads without a default, so both read methods
        // are covered by one table.
        const Value value = fallback.isNull() ? bag->valueForKey(key) : bag->valueForKey_withDefault(key, fallback);
        EXPECT_EQ(value, expected) << key;
    }
    EXPECT_EQ(bag->valueForKeyPath("nested.key"), "deep");
    // The path leads through a number, which has no keys; the answer is null rather than an error.
    EXPECT_EQ(bag->valueForKeyPath("a.b"), Value());
    EXPECT_EQ(bag->valueForKeyPath_withDefault("nested.missing", 9), 9);
    EXPECT_EQ(server_.requestCount(), 1u);  // fresh reads fetch nothing
    EXPECT_TRUE(failureLines().empty());

    // Another bag for the same URL starts from the same file, dated by the download.
    now_ = kStart + 100;
    // The wall clock is 100 seconds on, yet the second bag must report the first one's download
    // time. It also has its values before its first tick, and that tick fetches nothing because
    // 100 seconds is far below the limit.
    auto second = makeBag(url);
    EXPECT_EQ(second->cacheFilePath(), cacheFile);
    EXPECT_EQ(second->lastFetchDate(), NSDate(kStart));
    EXPECT_EQ(second->valueForKey("c"), 4);
    advanceTimers(second, 0);
    EXPECT_EQ(server_.requestCount(), 1u);

    // A bag for another URL keeps its own folder.
    auto other = makeBag(server_.url("/trailers?store=2"));
    // The query is part of the hashed text, so URLs that differ only there do not share a cache
    // file.
    EXPECT_NE(other->cacheFilePath(), cacheFile);
    EXPECT_EQ(other->cacheFilePath(), expectedCacheFolder(server_.url("/trailers?store=2")) + "/bag.plist");
}

TEST_F(QVBagTest, FailedDownloadsKeepTheCachedBagAndTheValues) {
    auto bag = makeBag(server_.url("/trailers"));
    advanceTimers(bag, 0);
    ASSERT_EQ(bag->valueForKey("b"), 3);
    const std::string cacheFile = *bag->cacheFilePath();
    const std::string cached = readFile(cacheFile);

    const std::string otherBag = plist(Value::dictionary({{"BASE", Value::dictionary({{"b", 99}})}}));
    // The last column is a piece of text the log line must contain. The first row sends a valid
    // bag with status 500, so b turning into 99 would show that the status was ignored. The empty
    // body is the one case logged with a null error.
    const std::tuple<const char*, int, std::string, const char*> cases[] = {
        {"server error with a bag body", 500, otherBag, "HTTP status 500"},
        {"not found page", 404, "<html>Not Found</html>", "HTTP status 404"},
        {"garbage with 200", 200, "<html>Service Unavailable</html>", "correct format"},
        {"property list without BASE", 200, plist(Value::dictionary({{"2.3", Value::dictionary({{"b", 99}})}})),
         "BASE"},
        {"empty body", 200, "", "with error (null)"},
    };
    // Starts one second past the limit and grows by one for each case. The date stays at the first
    // download throughout, so the bag is stale every time and each case makes exactly one new
    // request.
    double age = 0.9 * R + 1;
    size_t requests = server_.requestCount();
    for (const auto& [name, status, body, logged] : cases) {
        serve(status, body);
        now_ = kStart + age;  // stale again: a failure leaves the date alone
        age += 1;
        ASSERT_TRUE(bag->bagNeedsUpdating()) << name;
        // Called directly, the update finishes before it returns, so the count, the file and the
        // log can be checked at once with no queue to drain.
        bag->updateBagIfNecessary();
        EXPECT_EQ(server_.requestCount(), ++requests) << name;
        EXPECT_EQ(readFile(cacheFile), cached) << name;
        EXPECT_EQ(bag->values()["b"], 3) << name;  // (a read would queue another attempt)
        EXPECT_EQ(bag->lastFetchDate(), NSDate(kStart)) << name;
        const auto lines = failureLines();
        ASSERT_FALSE(lines.empty()) << name;
        EXPECT_NE(lines.back().find("Failed to fetch bag at URL " + server_.url("/trailers") + " with error "),
                  std::string::npos)
            << lines.back();
        EXPECT_NE(lines.back().find(logged), std::string::npos) << name << ": " << lines.back();
    }
    // The next good download replaces both.
    serve(200, otherBag);
    // Needs no clock change: the failures left the old date in place, so the bag is still stale.
    bag->updateBagIfNecessary();
    EXPECT_EQ(server_.requestCount(), requests + 1);
    EXPECT_EQ(readFile(cacheFile), otherBag);
    EXPECT_EQ(bag->valueForKey("b"), 99);
    EXPECT_EQ(bag->lastFetchDate(), NSDate(now_.load()));
}

TEST_F(QVBagTest, ATransportErrorIsLogged) {
    // A port where nothing listens: connection refused.
    auto bag = makeBag("http://127.0.0.1:1/trailers");
    advanceTimers(bag, 0);
    EXPECT_EQ(bag->lastFetchDate(), std::nullopt);
    EXPECT_EQ(bag->values(), Value());
    ASSERT_EQ(failureLines().size(), 1u);
    EXPECT_NE(failureLines()[0].find("Failed to fetch bag at URL http://127.0.0.1:1/trailers with error "),
              std::string::npos);
    // A refused connection carries a real error, unlike the empty body, whose line says null.
    EXPECT_EQ(failureLines()[0].find("with error (null)"), std::string::npos);
}

TEST_F(QVBagTest, StalenessFromTheCachedFilesAge) {
    // An unreachable host: refreshes are skipped silently, so only the cached file's date counts.
    SCNetworkReachabilitySetForcedOffline(true);
    auto bag = makeBag("http://bag.invalid/trailers");
    advanceTimers(bag, 0);
    EXPECT_EQ(bag->lastFetchDate(), std::nullopt);
    EXPECT_EQ(bag->valueForKey("a"), Value());
    // The path exists although nothing was ever downloaded, which lets the test plant a cache file
    // there by hand.
    const auto path = bag->cacheFilePath();
    ASSERT_TRUE(path);
    ASSERT_TRUE(NSData::writeToFile_atomically(plist(kDocument), *path, true));

    // The limit itself is still fresh: an age of exactly 0.9 * R gives false and half a second
    // more gives true.
    const std::pair<double, bool> cases[] = {
        {0, false}, {19000, false}, {0.9 * R, false}, {0.9 * R + 0.5, true}, {19500, true}, {2 * R, true},
    };
    for (const auto& [age, stale] : cases) {
        ASSERT_TRUE(NSFileManager::defaultManager()->setAttributes_ofItemAtPath_error(
            Value::dictionary({{NSFileModificationDate, Value(NSDate(kStart - age))}}), *path));
        // Loading again takes both the values and the date from the file, so the modification date
        // set above becomes the fetch date.
        bag->loadBagFromCache();
        EXPECT_EQ(bag->lastFetchDate(), NSDate(kStart - age)) << age;
        EXPECT_EQ(bag->bagNeedsUpdating(), stale) << age;
        // A stale bag still answers from what it has; the refresh this read may queue is skipped
        // while offline.
        EXPECT_EQ(bag->valueForKey("c"), 4) << age;
    }
    bag->updateBagIfNecessary();
    EXPECT_TRUE(failureLines().empty());  // unreachable: no attempt, no line

    // A cache file that holds no bag gives no values and no date: the bag fetches at once.
    ASSERT_TRUE(NSData::writeToFile_atomically(std::string("garbage"), *path, true));
    auto fresh = makeBag("http://bag.invalid/trailers");
    EXPECT_EQ(fresh->values(), Value());
    EXPECT_EQ(fresh->lastFetchDate(), std::nullopt);
}

TEST_F(QVBagTest, TheTimerRefetchesOnceStale) {
    const std::string url = server_.url("/trailers");
    // A cached download 19000 seconds old is used as it is; 19500 seconds old it is fetched at once.
    for (const auto& [age, fetched] : {std::pair{19000.0, false}, std::pair{19500.0, true}}) {
        // The bag from the round before must be gone before the file is planted again, or its own
        // timer and refreshes could touch the same file and add requests.
        releaseBags();
        // Serves only to learn the cache path for this URL. It is not put in the fixture's list,
        // and the bag under test is made after the file has its contents and date.
        auto seed = std::make_shared<QVBag>(NSURL::URLWithString(url), R);
        const auto path = *seed->cacheFilePath();
        ASSERT_TRUE(NSData::writeToFile_atomically(plist(kDocument), path, true));
        ASSERT_TRUE(NSFileManager::defaultManager()->setAttributes_ofItemAtPath_error(
            Value::dictionary({{NSFileModificationDate, Value(NSDate(now_.load() - age))}}), path));
        const size_t before = server_.requestCount();
        auto bag = makeBag(url);
        EXPECT_EQ(bag->valueForKey("c"), 4);
        advanceTimers(bag, 0);
        EXPECT_EQ(server_.requestCount(), before + (fetched ? 1 : 0)) << age;
    }
    // This is the bag from the second round, which found its file too old and fetched, so its date
    // is the present time.
    auto bag = bags_.back();
    const NSDate fetchedAt = *bag->lastFetchDate();
    ASSERT_EQ(fetchedAt, NSDate(now_.load()));

    // Ticks every 2160 seconds; a fetch only once the download is more than 19440 seconds old.
    serve(200, plist(Value::dictionary({{"BASE", Value::dictionary({{"c", 5}})}})));
    const size_t before = server_.requestCount();
    for (int tick = 1; tick <= 9; ++tick) {
        // The wall clock moves before the timer, so the tick judges the age by the new time. At
        // tick 9 the age is 2160 * 9 = 19440, exactly the limit, and there is still no fetch.
        now_ = fetchedAt.timeIntervalSinceReferenceDate() + 2160 * tick;
        advanceTimers(bag, 2160);
        EXPECT_EQ(server_.requestCount(), before) << tick;
    }
    // The tenth tick sees an age of 19441, one second over the limit, though the timer moved on by
    // a full 2160. The ticks only set when the age is checked; the wall clock alone decides the
    // outcome.
    now_ = fetchedAt.timeIntervalSinceReferenceDate() + 2160 * 9 + 1;
    advanceTimers(bag, 2160);
    EXPECT_EQ(server_.requestCount(), before + 1);
    EXPECT_EQ(bag->valueForKey("c"), 5);
}

TEST_F(QVBagTest, AStaleReadAnswersTheOldValueAndRefreshesForLaterReads) {
    auto bag = makeBag(server_.url("/trailers"));
    advanceTimers(bag, 0);
    serve(200, plist(Value::dictionary({{"BASE", Value::dictionary({{"a", 10}})}})), /*gated=*/true);
    now_ = kStart + 19500;

    EXPECT_EQ(bag->valueForKey("a"), 1);
    // Waits until the refresh is held inside the server, so the next read surely happens during
    // the fetch and not before it.
    ASSERT_TRUE(server_.gate().waitForWaiters(1));
    EXPECT_EQ(bag->valueForKey("a"), 1);  // the refresh is under way and does not hold reads up
    server_.gate().open();
    // The second stale read may have queued a refresh of its own; draining the queue lets both
    // finish before the new value and the count are checked.
    dispatch_sync(bag->dispatchQueue(), [] {});
    EXPECT_EQ(bag->valueForKey("a"), 10);
    EXPECT_EQ(server_.requestCount(), 2u);  // the second stale read found the refresh done
}

TEST_F(QVBagTest, ForegroundAndReachabilityChangesTriggerARefresh) {
    auto bag = makeBag(server_.url("/trailers"));
    advanceTimers(bag, 0);
    ASSERT_EQ(server_.requestCount(), 1u);
    // The numbers are running totals, counting the first tick's request: each notification adds
    // one fetch, and only when posted while the bag is stale.
    const std::pair<const char*, int> cases[] = {
        {"UIApplicationWillEnterForegroundNotification", 2},
        {kReachabilityChangedNotification, 3},
    };
    for (const auto& [name, requests] : cases) {
        NSNotificationCenter::defaultCenter()->postNotificationName_object(name, nullptr);
        dispatch_sync(bag->dispatchQueue(), [] {});
        EXPECT_EQ(server_.requestCount(), size_t(requests - 1)) << name << " while fresh";
        // Added to the present time, not to the start: the fetch in the round before renewed the
        // date, so each round has to age the bag again.
        now_ = now_.load() + 19500;
        NSNotificationCenter::defaultCenter()->postNotificationName_object(name, nullptr);
        dispatch_sync(bag->dispatchQueue(), [] {});
        EXPECT_EQ(server_.requestCount(), size_t(requests)) << name;
    }
}

TEST_F(QVBagTest, ACacheFolderThatCannotBeMadeLeavesTheBagInMemory) {
    // A file where the caches folder should be.
    const std::string caches = NSApplicationDirectories::caches();
    ASSERT_TRUE(NSFileManager::defaultManager()->createDirectoryAtPath_withIntermediateDirectories_attributes_error(
        NSString::stringByDeletingLastPathComponent(caches), true, Value()));
    // A plain file at this path stops any folder from being made below it. The parent is created
    // first, because the write needs a folder to go into.
    ASSERT_TRUE(NSData::writeToFile_atomically(std::string("x"), caches, true));
    auto bag = makeBag(server_.url("/trailers"));
    advanceTimers(bag, 0);
    // With no cache path the download still reaches memory, so reads work, but nothing is kept on
    // disk for a later bag.
    EXPECT_EQ(bag->cacheFilePath(), std::nullopt);
    EXPECT_EQ(bag->valueForKey("b"), 3);
    EXPECT_NE(readFile(logPath_).find("Could not create cache [path: "), std::string::npos);
}

}  // namespace
