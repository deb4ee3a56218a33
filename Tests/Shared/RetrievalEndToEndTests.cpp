#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "CacheManager.h"
#include "Foundation/NSDate.h"
#include "MovieBuilderServices.h"
#include "MovieManager.h"
#include "MovieSummary.h"
#include "PersistentCacheManager.h"
#include "RecordingRetriever.h"
#include "Support/ContentHostFixture.h"
#include "Support/RunLoopTestSupport.h"
#include "Support/TemporaryDirectory.h"
#include "Support/TestHTTPServer.h"
#include "ThumbnailManager.h"
#include "WebServicesAdaptor.h"

namespace {

constexpr double kWait = 30;

// The application's retrieval road against the sample content host on loopback: managers, the
// pipeline, the commands, the builders and the movie cache, with the application's files in a
// temporary folder.
class RetrievalEndToEnd : public ContentHostTest {
protected:
    void SetUp() override {
        ContentHostTest::SetUp();
        pointAdaptorAt(host().baseURL());
        MovieBuilderServices::set(MovieBuilderServices::applicationServices());
        resetCache();
    }
    void TearDown() override {
        MovieBuilderServices::set({});
        WebServicesAdaptor::instance()->setTimeoutInterval(60);
        resetCache();
        ContentHostTest::TearDown();
    }
    static void pointAdaptorAt(const std::string& root) { WebServicesAdaptor::instance()->setRootUrl(root); }
    static void resetCache() {
        CacheManager::instance()->clearCache();
        CacheManager::instance()->clearMemoryCaches();
    }

    // How many requests so far asked for a path holding `part` (waits for `atLeast` of them).
    size_t requestsFor(const std::string& part, size_t atLeast = 0) {
        for (int attempt = 0; attempt < 2; ++attempt) {
            const auto lines = logLines();
            const size_t n = static_cast<size_t>(
                std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; }));
            if (n >= atLeast || attempt == 1) return n;
            runMainLoopUntil([&] {
                const auto now = logLines();
                return static_cast<size_t>(std::count_if(now.begin(), now.end(), [&](const std::string& l) {
                           return l.find(part) != std::string::npos;
                       })) >= atLeast;
            }, 10);
        }
        return 0;
    }

    static bool waitFor(const std::shared_ptr<RecordingRetriever>& retriever, size_t count) {
        return runMainLoopUntil([&] { return retriever->names.size() >= count; }, kWait);
    }

    static bool allSummaries(const Value& list) {
        if (!list.isArray() || list.count() == 0) return false;
        for (const Value& element : *list.asArray()) {
            if (!element.asObject<MovieSummary>()) return false;
        }
        return true;
    }

    TemporaryDirectory directory_;
};

TEST_F(RetrievalEndToEnd, FeaturedScreenListsArriveBuiltOnTheMainThreadAndAreCached) {
    auto retriever = std::make_shared<RecordingRetriever>();
    ThumbnailManager::retrieveFeatured(retriever);
    ASSERT_TRUE(waitFor(retriever, 2));
    EXPECT_EQ(retriever->names, (std::vector<std::string>{"Just Added Thumbs", "Featured Thumbs"}));
    EXPECT_EQ(retriever->onMain, (std::vector<bool>{true, true}));
    EXPECT_TRUE(allSummaries(retriever->payloads[0]));
    EXPECT_GT(retriever->payloads[1].count(), 0u);  // the phone's slides

    const auto cache = CacheManager::instance();
    EXPECT_TRUE(cache->hasFeaturedThumbnails("Just Added Thumbs"));
    EXPECT_TRUE(cache->hasFeaturedSlideshow());
    EXPECT_TRUE(cache->hasFeaturedThumbnailsArchive());
    EXPECT_TRUE(cache->hasFeaturedSlideshowArchive());
    EXPECT_FALSE(cache->areFeaturedThumbsDifferentFromArchive(cache->getFeaturedThumbnailsArchive()));

    // The slideshow is kept for the run: asked again, it comes from memory; just added is fetched.
    const size_t slides = requestsFor("featured_items", 1);
    const size_t justAdded = requestsFor("just_added", 1);
    Manager::removeObserver_withName(retriever.get(), "");
    ThumbnailManager::retrieveFeatured(retriever);
    ASSERT_TRUE(waitFor(retriever, 4));
    EXPECT_EQ(retriever->names[3], "Featured Thumbs");
    EXPECT_EQ(requestsFor("just_added", justAdded + 1), justAdded + 1);
    EXPECT_EQ(requestsFor("featured_items"), slides);
    EXPECT_EQ(retriever->payloads[3], retriever->payloads[1]);
}

TEST_F(RetrievalEndToEnd, ExclusiveGenreChartCalendarSearchAndMovieIdRequests) {
    const auto cache = CacheManager::instance();
    auto retriever = std::make_shared<RecordingRetriever>();

    ThumbnailManager::retrieveExclusive(retriever);
    ASSERT_TRUE(waitFor(retriever, 1));
    EXPECT_EQ(retriever->names.back(), "Exclusive Thumbs");
    EXPECT_TRUE(retriever->payloads.back().isArray());
    const size_t exclusiveFetches = requestsFor("exclusive-lite", 1);

    const std::string genre = host().catalogue().movies().front().genres.front();
    ThumbnailManager::retrieveGenre_withGenre(retriever, genre);
    ASSERT_TRUE(waitFor(retriever, 2));
    EXPECT_EQ(retriever->names.back(), "Genre Thumbs" + genre);
    EXPECT_TRUE(allSummaries(retriever->payloads.back()));
    EXPECT_TRUE(cache->hasFeaturedThumbnails("Genre Thumbs" + genre));
    // The same genre again is answered from memory; the genre document was fetched once.
    ThumbnailManager::retrieveGenre_withGenre(retriever, genre);
    ASSERT_TRUE(waitFor(retriever, 4));  // registered twice now
    EXPECT_EQ(requestsFor("genres-lite", 1), 1u);
    // The genre list pushed the exclusive list out of memory: it is fetched again.
    retriever->names.clear();
    retriever->payloads.clear();
    Manager::removeObserver_withName(retriever.get(), "");
    ThumbnailManager::retrieveExclusive(retriever);
    ASSERT_TRUE(waitFor(retriever, 1));
    EXPECT_EQ(requestsFor("exclusive-lite", exclusiveFetches + 1), exclusiveFetches + 1);

    ThumbnailManager::retrieveMostPopular(retriever);
    ASSERT_TRUE(waitFor(retriever, 2));
    ASSERT_EQ(retriever->names.back(), "Most Popular Thumbs");
    const Value chart = retriever->payloads.back();
    ASSERT_GT(chart.count(), 0u);
    for (const Value& category : *chart.asArray()) {
        EXPECT_TRUE(category["category"].isString());
        EXPECT_TRUE(allSummaries(category["content"])) << category["category"].stringValue();
    }
    EXPECT_EQ(cache->getMostPopularThumbnails(), chart);
    EXPECT_FALSE(cache->areMostPopularThumbsDifferentFromArchive(cache->getMostPopularArchive()));

    const NSDate now = NSDate::date();
    ThumbnailManager::retrieveCalendar_fromDate_toDate(retriever, now, now);
    ASSERT_TRUE(waitFor(retriever, 3));
    ASSERT_EQ(retriever->names.back(), "Calendar Thumbs");
    const Value calendar = retriever->payloads.back();
    ASSERT_GT(calendar.count(), 0u);
    EXPECT_TRUE(calendar.at(0).at(0).isDate());
    EXPECT_TRUE(allSummaries(calendar.at(0).at(1)));
    // Held for the run: a second calendar request makes no request.
    const size_t calendarFetches = requestsFor("calendar-lite", 1);
    ThumbnailManager::retrieveCalendar_fromDate_toDate(nullptr, now, now);
    ThumbnailManager::retrieveCalendar_fromDate_toDate(retriever, now, now);
    ASSERT_TRUE(runMainLoopUntil([&] {
        return std::count(retriever->names.begin(), retriever->names.end(), "Calendar Thumbs") >= 3;
    }, kWait));
    EXPECT_EQ(requestsFor("calendar-lite"), calendarFetches);

    const CatalogueMovie& movie = host().catalogue().movies().front();
    ThumbnailManager::retrieveSearch_withKeywords(retriever, movie.title);
    ASSERT_TRUE(runMainLoopUntil([&] { return retriever->names.back() == "Search Thumbs"; }, kWait));
    const Value results = retriever->payloads.back();
    ASSERT_GE(results.count(), 2u);
    EXPECT_EQ(results.at(0), Value(movie.title));  // the term first, then the movies
    EXPECT_EQ(*results.at(1).asObject<MovieSummary>()->uid(), movie.uid);

    const std::string page = url(host().catalogue().pagePath(movie));
    MovieManager::retrieve_forWebUrl(retriever, page);
    ASSERT_TRUE(runMainLoopUntil([&] { return retriever->names.back() == "MovieId"; }, kWait));
    EXPECT_EQ(retriever->payloads.back(), Value::dictionary({{"movieId", movie.uid}, {"webUrl", page}}));
    MovieManager::retrieve_forWebUrl(retriever, url("/trailers/nobody/nothing/"));
    ASSERT_TRUE(runMainLoopUntil([&] { return retriever->payloads.back()["movieId"].isNull(); }, kWait));
    EXPECT_EQ(retriever->payloads.back(), Value::dictionary({{"webUrl", url("/trailers/nobody/nothing/")}}));
}

TEST_F(RetrievalEndToEnd, MoviePagesComeFromMemoryThenTheFreshFileThenTheWeb) {
    const CatalogueMovie& wanted = host().catalogue().movies().at(3);
    const std::string feed = "/iosdata/v2/trailers/" + wanted.uid + ".json";
    auto fetch = [&] {
        std::shared_ptr<Movie> answer;
        bool done = false;
        MovieManager::fetchMovieWithId_completion(wanted.uid, [&](std::shared_ptr<Movie> movie) {
            EXPECT_TRUE(NSThread::isMainThread());
            answer = std::move(movie);
            done = true;
        });
        EXPECT_TRUE(runMainLoopUntil([&] { return done; }, kWait));
        return answer;
    };

    auto first = fetch();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(*first->uid(), wanted.uid);
    EXPECT_EQ(requestsFor(feed, 1), 1u);
    const auto cache = CacheManager::instance();
    EXPECT_TRUE(cache->hasMovie(wanted.uid));
    EXPECT_TRUE(PersistentCacheManager::sharedInstance()->hasUpToDateCachedFile(wanted.uid + "_movie.json"));

    EXPECT_EQ(fetch(), first);  // memory: the same object, no request
    cache->clearMemoryCaches();
    auto fromFile = fetch();
    ASSERT_NE(fromFile, nullptr);
    EXPECT_NE(fromFile, first);
    EXPECT_EQ(requestsFor(feed), 1u);  // the file within 300 seconds

    cache->clearMemoryCaches();
    NSDate::setClock([] { return NSDate::dateWithTimeIntervalSince1970(kNow1970 + 301).timeIntervalSinceReferenceDate(); });
    ASSERT_NE(fetch(), nullptr);
    EXPECT_EQ(requestsFor(feed, 2), 2u);  // stale file: the web again

    // The retriever road posts "Movie" to every retriever registered for it.
    auto asker = std::make_shared<RecordingRetriever>();
    auto bystander = std::make_shared<RecordingRetriever>();
    Manager::setupObserver_withName(bystander, "Movie");
    MovieManager::retrieve_withUid(asker, wanted.uid);
    ASSERT_TRUE(waitFor(asker, 1));
    ASSERT_EQ(bystander->names.size(), 1u);
    EXPECT_EQ(bystander->payloads[0].asObject<Movie>(), asker->payloads[0].asObject<Movie>());
}

// ---- Faults ---------------------------------------------------------------------------------------

// Featured lists and a movie page from a host that does not deliver: observers get their names with
// no object, and nothing is cached in memory, in files or in archives.
class RetrievalFaults : public RetrievalEndToEnd {
protected:
    void expectNothingDelivered(const std::string& why) {
        SCOPED_TRACE(why);
        auto retriever = std::make_shared<RecordingRetriever>();
        ThumbnailManager::retrieveFeatured(retriever);
        ASSERT_TRUE(waitFor(retriever, 2));
        EXPECT_EQ(retriever->names, (std::vector<std::string>{"Just Added Thumbs", "Featured Thumbs"}));
        for (const Value& payload : retriever->payloads) EXPECT_EQ(payload.count(), 0u) << payload.description();

        const std::string uid = host().catalogue().movies().front().uid;
        bool done = false;
        std::shared_ptr<Movie> movie = std::make_shared<Movie>();
        MovieManager::fetchMovieWithId_completion(uid, [&](std::shared_ptr<Movie> m) {
            movie = std::move(m);
            done = true;
        });
        ASSERT_TRUE(runMainLoopUntil([&] { return done; }, kWait));
        EXPECT_EQ(movie, nullptr);

        const auto cache = CacheManager::instance();
        EXPECT_FALSE(cache->hasFeaturedSlideshow());
        EXPECT_FALSE(cache->hasFeaturedThumbnails("Just Added Thumbs"));
        EXPECT_FALSE(cache->hasFeaturedThumbnailsArchive());
        EXPECT_FALSE(cache->hasFeaturedSlideshowArchive());
        EXPECT_FALSE(cache->hasMovie(uid));
        EXPECT_FALSE(PersistentCacheManager::sharedInstance()->hasUpToDateCachedFile(uid + "_movie.json"));
        EXPECT_EQ(cache->getRelatedGenres().count(), 0u);
        EXPECT_FALSE(PersistentCacheManager::sharedInstance()->hasUpToDateCachedFile("genres-lite.json"));
    }
};

TEST_F(RetrievalFaults, FailingHost) {
    ContentHostOptions options = smallOptions();
    options.failRate = 1;
    startHost(options);
    pointAdaptorAt(host().baseURL());
    expectNothingDelivered("every request answered 503");
}

TEST_F(RetrievalFaults, SlowHost) {
    ContentHostOptions options = smallOptions();
    options.latencyMs = 1500;
    startHost(options);
    pointAdaptorAt(host().baseURL());
    WebServicesAdaptor::instance()->setTimeoutInterval(0.3);
    expectNothingDelivered("answers later than the time-out");
}

// A server of our own for answers the content host never gives: garbage, error pages with feed-like
// bodies, connections dropped in the middle of a body.
TEST_F(RetrievalFaults, GarbageErrorPagesAndDroppedConnections) {
    const std::string uid = host().catalogue().movies().front().uid;
    const std::vector<std::string> paths = {
        "/iosdata/v2/trailers/just_added-lite.json", "/iosdata/promos/" + WebServicesAdaptor::featuredFileName(),
        "/iosdata/v2/trailers/" + uid + ".json", "/iosdata/v2/trailers/genres-lite.json"};
    struct Case {
        const char* why;
        std::function<void(const httplib::Request&, httplib::Response&)> answer;
    };
    const std::string goodList = "[{\"id\": \"m1\", \"title\": \"Kept\"}]";
    const Case cases[] = {
        {"garbage with 200", [](const httplib::Request&, httplib::Response& r) { r.set_content("{not json", "application/json"); }},
        {"binary with 200", [](const httplib::Request&, httplib::Response& r) { r.set_content(std::string("\xff\xfe\x00\x01", 4), "application/json"); }},
        {"feed-like error page", [goodList](const httplib::Request&, httplib::Response& r) {
             r.status = 500;
             r.set_content(goodList, "application/json");
         }},
        {"dropped connection", [](const httplib::Request&, httplib::Response& r) {
             r.set_content_provider(100000, "application/json", [](size_t offset, size_t, httplib::DataSink& sink) {
                 if (offset > 0) return false;  // the connection ends short of the announced length
                 sink.write("[{\"id\": \"m1\"", 12);
                 return true;
             });
         }},
    };
    for (const Case& c : cases) {
        resetCache();
        TestHTTPServer server;
        for (const std::string& path : paths) server.get(path, c.answer);
        pointAdaptorAt(server.baseURL());
        expectNothingDelivered(c.why);
    }
}

}  // namespace
