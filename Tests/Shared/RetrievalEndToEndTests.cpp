/*
 * Sends real retrieval requests through the managers to an HTTP host on loopback and checks what
 * observers hear, what is cached in memory and on disk, and how many requests the host logged. A
 * test hands a RecordingRetriever to a manager, runs the main loop until enough names have
 * arrived, then compares names and payloads by index. The adaptor, builder services and caches are
 * shared by the whole process, so the fixture sets them up before a test and waits for unfinished
 * retrievals before it resets them. The fault tests reuse the same fixture with hosts that fail,
 * stall or answer junk.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <functional>

#include <sys/syscall.h>
#include <unistd.h>
#include <memory>
#include <string>
#include <vector>

#include "CacheManager.h"
#include "Foundation/NSDate.h"
#include "Foundation/ValueObject.h"
#include "MovieBuilderServices.h"
#include "MovieManager.h"
#include "MovieSummary.h"
#include "PersistentCacheManager.h"
#include "RecordingRetriever.h"
#include "RottenTomatoesCommand.h"
#include "RottenTomatoes.h"
#include "Support/ContentHostFixture.h"
#include "Support/RunLoopTestSupport.h"
#include "Support/TemporaryDirectory.h"
#include "Support/TestHTTPServer.h"
#include "ShowtimeManager.h"
#include "TheatersForMovieCommand.h"
#include "ThumbnailManager.h"
#include "TransactionManager.h"
#include "UnfinishedRetrievals.h"
#include "WebServicesAdaptor.h"

namespace {

// Upper limit given to runMainLoopUntil when waiting for deliveries. A wait that runs out returns
// false, so the test fails at its assertion instead of hanging.
constexpr double kRetrievalWait = 30;

// The application's retrieval road against the sample content host on loopback: managers, the
// pipeline, the commands, the builders and the movie cache, with the application's files in a
// temporary folder.
class RetrievalEndToEnd : public ContentHostTest {
protected:
    // The base comes first because host() is needed for the root address. The caches are reset
    // last, since a list left in memory or on disk by an earlier test would answer a request that
    // this test expects to see at the host.
    void SetUp() override {
        ContentHostTest::SetUp();
        // A failed ASSERT inside the base's SetUp returns from that function alone, so the failure
        // has to be looked for here before host() is used.
        if (HasFatalFailure()) return;  // no host to point at
        pointAdaptorAt(host().baseURL());
        MovieBuilderServices::set(MovieBuilderServices::applicationServices());
        resetCache();
    }
    // The order matters: retrievals still on their way use the builder services and the adaptor
    // and may write to the caches, so they are waited for before any of these is reset. The host
    // goes last, after everything that could still ask it.
    void TearDown() override {
        EXPECT_TRUE(finishUnfinishedRetrievals()) << "a retrieval was still unfinished when the test ended";
        MovieBuilderServices::set({});
        // Undoes the 0.3 that the slow host test sets; the adaptor is a shared instance and would
        // carry the short time-out into later tests.
        WebServicesAdaptor::instance()->setTimeoutInterval(60);
        resetCache();
        ContentHostTest::TearDown();
    }
    static void pointAdaptorAt(const std::string& root) { WebServicesAdaptor::instance()->setRootUrl(root); }
    // Both calls are needed for an empty start. clearMemoryCaches alone leaves the movie files in
    // place, which the movie page test relies on to tell an answer from a file from one from
    // memory.
    static void resetCache() {
        CacheManager::instance()->clearCache();
        CacheManager::instance()->clearMemoryCaches();
    }

    // How many requests so far asked for a path holding `part` (waits for `atLeast` of them).
    size_t requestsFor(const std::string& part, size_t atLeast = 0) {
        // The first pass returns at once if enough requests are logged; otherwise the main loop
        // runs for a while and the second pass returns whatever it counts, even too few, so the
        // caller's comparison shows the real number. With atLeast 2 and one matching entry, it
        // waits and then gives 2, or 1 if nothing more came. With the default 0 it doesn't wait,
        // which suits checks that no further request was made.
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

    // Counts everything the retriever has heard since its names were last cleared, not just the
    // answer to the latest request. Callers therefore pass running totals, such as 2 after the
    // first round and 4 after the second.
    static bool waitFor(const std::shared_ptr<RecordingRetriever>& retriever, size_t count) {
        return runMainLoopUntil([&] { return retriever->names.size() >= count; }, kRetrievalWait);
    }

    // An empty list or a value that is no list gives false, so a true result also proves that at
    // least one movie arrived.
    static bool allSummaries(const Value& list) {
        if (!list.isArray() || list.count() == 0) return false;
        for (const Value& element : *list.asArray()) {
            if (!element.asObject<MovieSummary>()) return false;
        }
        return true;
    }

    // Built before SetUp and destroyed after TearDown, so the folder is still there when the final
    // resetCache clears the files.
    TemporaryDirectory directory_;
};

// One retriever goes through two rounds of the featured request, so indexes 0 and 1 hold the first
// round's answers and 2 and 3 the second's. A separate retriever then looks at the archive on its
// own.
TEST_F(RetrievalEndToEnd, FeaturedScreenListsArriveBuiltOnTheMainThreadAndAreCached) {
    auto retriever = std::make_shared<RecordingRetriever>();
    ThumbnailManager::retrieveFeatured(retriever);
    ASSERT_TRUE(waitFor(retriever, 2));
    EXPECT_EQ(retriever->names, (std::vector<std::string>{"Just Added Thumbs", "Featured Thumbs"}));
    EXPECT_EQ(retriever->onMain, (std::vector<bool>{true, true}));
    EXPECT_TRUE(allSummaries(retriever->payloads[0]));
    EXPECT_GT(retriever->payloads[1].count(), 0u);  // the phone's slides

    // The featured request has to fill four places: the just-added list and the slideshow, each in
    // memory and as an archive on disk.
    const auto cache = CacheManager::instance();
    EXPECT_TRUE(cache->hasFeaturedThumbnails("Just Added Thumbs"));
    EXPECT_TRUE(cache->hasFeaturedSlideshow());
    EXPECT_TRUE(cache->hasFeaturedThumbnailsArchive());
    EXPECT_TRUE(cache->hasFeaturedSlideshowArchive());
    EXPECT_FALSE(cache->areFeaturedThumbsDifferentFromArchive(cache->getFeaturedThumbnailsArchive()));

    // The slideshow is kept for the run: asked again, it comes from memory; just added is fetched.
    const size_t slides = requestsFor("featured_items", 1);
    // These counts are the baseline for the second round. Waiting for at least one entry makes
    // sure the first round's request is in the log before it is compared with a later count.
    const size_t justAdded = requestsFor("just_added", 1);
    // Drops the first round's registrations. A second registration under the same name would make
    // a post arrive twice, and index 3 would no longer be the second round's slideshow.
    Manager::removeObserver_withName(retriever.get(), "");
    ThumbnailManager::retrieveFeatured(retriever);
    ASSERT_TRUE(waitFor(retriever, 4));
    EXPECT_EQ(retriever->names[3], "Featured Thumbs");
    // The just-added list is expected to be fetched once more, so this waits for the new entry:
    // with a baseline of 1 it expects 2. The slideshow count below is read without waiting because
    // it must not have moved.
    EXPECT_EQ(requestsFor("just_added", justAdded + 1), justAdded + 1);
    EXPECT_EQ(requestsFor("featured_items"), slides);
    EXPECT_EQ(retriever->payloads[3], retriever->payloads[1]);

    // With a just-added archive on disk, the archived list comes first, then the fresh one.
    auto later = std::make_shared<RecordingRetriever>();
    ThumbnailManager::retrieveJustAdded(later);
    ASSERT_TRUE(waitFor(later, 2));
    EXPECT_EQ(later->names, (std::vector<std::string>{"Archived Thumbnails", "Just Added Thumbs"}));
    EXPECT_EQ(later->payloads[0], later->payloads[1]);  // equal by uid
}

// Walks one retriever through the other lists without removing it in between, except once.
// Registrations add up: the second genre request finds two of them, so its single answer is heard
// twice and the total goes from 2 to 4. After names is cleared the totals start again at 1.
TEST_F(RetrievalEndToEnd, ExclusiveGenreChartCalendarSearchAndMovieIdRequests) {
    const auto cache = CacheManager::instance();
    auto retriever = std::make_shared<RecordingRetriever>();

    ThumbnailManager::retrieveExclusive(retriever);
    ASSERT_TRUE(waitFor(retriever, 1));
    EXPECT_EQ(retriever->names.back(), "Exclusive Thumbs");
    EXPECT_TRUE(retriever->payloads.back().isArray());
    const size_t exclusiveFetches = requestsFor("exclusive-lite", 1);

    // Taken from a movie in the host's own catalogue, so the genre list has at least one movie and
    // allSummaries can succeed.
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
    // Names and payloads are read by the same index later on, so they have to be cleared together.
    retriever->payloads.clear();
    Manager::removeObserver_withName(retriever.get(), "");
    ThumbnailManager::retrieveExclusive(retriever);
    ASSERT_TRUE(waitFor(retriever, 1));
    EXPECT_EQ(requestsFor("exclusive-lite", exclusiveFetches + 1), exclusiveFetches + 1);

    ThumbnailManager::retrieveMostPopular(retriever);
    ASSERT_TRUE(waitFor(retriever, 2));
    ASSERT_EQ(retriever->names.back(), "Most Popular Thumbs");
    // A copy, because payloads grows with later answers and a reference into the vector could be
    // left dangling when it reallocates.
    const Value chart = retriever->payloads.back();
    ASSERT_GT(chart.count(), 0u);
    // The chart is a list of dictionaries, each pairing a category title with its own list of
    // movies.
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
    // A calendar entry is a pair: the date at index 0 and that date's movies at index 1.
    EXPECT_TRUE(calendar.at(0).at(0).isDate());
    EXPECT_TRUE(allSummaries(calendar.at(0).at(1)));
    // Held for the run: a second calendar request makes no request.
    const size_t calendarFetches = requestsFor("calendar-lite", 1);
    ThumbnailManager::retrieveCalendar_fromDate_toDate(nullptr, now, now);
    ThumbnailManager::retrieveCalendar_fromDate_toDate(retriever, now, now);
    // The retriever is registered for the calendar twice by now, so one post adds two entries: the
    // first answer plus these two makes 3. The post for the request without a retriever can add
    // more, hence a lower bound instead of an exact count.
    ASSERT_TRUE(runMainLoopUntil([&] {
        return std::count(retriever->names.begin(), retriever->names.end(), "Calendar Thumbs") >= 3;
    }, kRetrievalWait));
    EXPECT_EQ(requestsFor("calendar-lite"), calendarFetches);

    const CatalogueMovie& movie = host().catalogue().movies().front();
    ThumbnailManager::retrieveSearch_withKeywords(retriever, movie.title);
    // The retriever still hears the lists it registered for, so answers are looked for by name.
    const auto answered = [&](const std::string& name, size_t from, Value* payload) {
        // Looks for the first entry called name at or after from and copies its payload out. Other
        // lists may arrive in between, so neither the last entry nor the total count would
        // reliably point to the wanted answer.
        return runMainLoopUntil([&] {
            for (size_t i = from; i < retriever->names.size(); ++i) {
                if (retriever->names[i] != name) continue;
                *payload = retriever->payloads[i];
                return true;
            }
            return false;
        }, kRetrievalWait);
    };
    Value results;
    ASSERT_TRUE(answered("Search Thumbs", 0, &results));
    // The term itself takes index 0, so two entries mean that at least one movie was found.
    ASSERT_GE(results.count(), 2u);
    EXPECT_EQ(results.at(0), Value(movie.title));  // the term first, then the movies
    EXPECT_EQ(*results.at(1).asObject<MovieSummary>()->uid(), movie.uid);

    const std::string page = url(host().catalogue().pagePath(movie));
    // Taken before the request so that the search starts behind whatever was heard earlier. The
    // second lookup depends on it: the first MovieId answer has the same name and would otherwise
    // be found again.
    size_t from = retriever->names.size();
    MovieManager::retrieve_forWebUrl(retriever, page);
    Value found;
    ASSERT_TRUE(answered("MovieId", from, &found));
    EXPECT_EQ(found, Value::dictionary({{"movieId", movie.uid}, {"webUrl", page}}));
    from = retriever->names.size();
    MovieManager::retrieve_forWebUrl(retriever, url("/trailers/nobody/nothing/"));
    Value missing;
    ASSERT_TRUE(answered("MovieId", from, &missing));
    // An unknown page is answered too, with the address echoed and no movieId key. Comparing whole
    // dictionaries also catches a key that is present but empty.
    EXPECT_EQ(missing, Value::dictionary({{"webUrl", url("/trailers/nobody/nothing/")}}));
}

// Takes away one source at a time and counts the requests for the movie's document: memory and
// file intact, then memory cleared, then memory cleared with a file that is too old. The expected
// counts are 1, 1 and 2.
TEST_F(RetrievalEndToEnd, MoviePagesComeFromMemoryThenTheFreshFileThenTheWeb) {
    const CatalogueMovie& wanted = host().catalogue().movies().at(3);
    const std::string feed = "/iosdata/v2/trailers/" + wanted.uid + ".json";
    // Turns the callback request into a blocking one by running the main loop until the completion
    // has been called. The separate done flag is needed because a null movie is a valid answer and
    // can't signal that the call is over.
    auto fetch = [&] {
        std::shared_ptr<Movie> answer;
        bool done = false;
        MovieManager::fetchMovieWithId_completion(wanted.uid, [&](std::shared_ptr<Movie> movie) {
            EXPECT_TRUE(NSThread::isMainThread());
            answer = std::move(movie);
            done = true;
        });
        EXPECT_TRUE(runMainLoopUntil([&] { return done; }, kRetrievalWait));
        return answer;
    };

    auto first = fetch();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(*first->uid(), wanted.uid);
    EXPECT_EQ(requestsFor(feed, 1), 1u);
    const auto cache = CacheManager::instance();
    EXPECT_TRUE(cache->hasMovie(wanted.uid));
    EXPECT_TRUE(PersistentCacheManager::sharedInstance()->hasUpToDateCachedFile(wanted.uid + "_movie.json"));

    // shared_ptr equality compares addresses, so this holds only if the very object from the first
    // fetch comes back. The later answer from the file is a newly built object and has to differ.
    EXPECT_EQ(fetch(), first);  // memory: the same object, no request
    cache->clearMemoryCaches();
    auto fromFile = fetch();
    ASSERT_NE(fromFile, nullptr);
    EXPECT_NE(fromFile, first);
    EXPECT_EQ(requestsFor(feed), 1u);  // the file within 300 seconds

    cache->clearMemoryCaches();
    // Memory was cleared just before, or it would answer whatever the file's age. The clock moves
    // to 301 seconds after kNow1970, one past the 300 for which the file counts as fresh. It has
    // to return seconds since the reference date, so the 1970-based number is converted through
    // NSDate.
    NSDate::setClock([] { return NSDate::dateWithTimeIntervalSince1970(kNow1970 + 301).timeIntervalSinceReferenceDate(); });
    ASSERT_NE(fetch(), nullptr);
    EXPECT_EQ(requestsFor(feed, 2), 2u);  // stale file: the web again

    // The retriever road posts "Movie" to every retriever registered for it.
    auto asker = std::make_shared<RecordingRetriever>();
    auto bystander = std::make_shared<RecordingRetriever>();
    // The bystander asks for nothing and just registers the name. One post reaches both retrievers
    // during the same turn of the main loop, so its entry is there as soon as the asker's is, and
    // both hold the same Movie object.
    Manager::setupObserver_withName(bystander, "Movie");
    MovieManager::retrieve_withUid(asker, wanted.uid);
    ASSERT_TRUE(waitFor(asker, 1));
    ASSERT_EQ(bystander->names.size(), 1u);
    EXPECT_EQ(bystander->payloads[0].asObject<Movie>(), asker->payloads[0].asObject<Movie>());
}

// Calls the command directly on the test's thread, so the content is the return value and no main
// loop or observer takes part. The request counts then show whether it came from the web or from
// the file.
TEST_F(RetrievalEndToEnd, ReviewsComeFromTheFileCacheWithin300SecondsAndMissingOnesAreNotKept) {
    const CatalogueMovie* reviewed = nullptr;
    const CatalogueMovie* unreviewed = nullptr;
    for (const CatalogueMovie& m : host().catalogue().movies()) {
        if (m.hasReviews && !reviewed) reviewed = &m;
        if (!m.hasReviews && !unreviewed) unreviewed = &m;
    }
    // The sample catalogue must hold a movie of either kind; without both, one half of the test
    // would have nothing to ask for.
    ASSERT_TRUE(reviewed && unreviewed);
    const auto files = PersistentCacheManager::sharedInstance();
    auto command = std::make_shared<RottenTomatoesCommand>();
    command->setUid(reviewed->uid);
    const Value first = command->runCommandAndReturnContent();
    ASSERT_TRUE(first.asObject<RottenTomatoes>());
    EXPECT_TRUE(files->hasUpToDateCachedFile(reviewed->uid + "_tomatoes.json"));
    const std::string feed = "/trailers/feeds/rottentomatoes/" + reviewed->uid;
    EXPECT_EQ(requestsFor(feed, 1), 1u);
    EXPECT_TRUE(command->runCommandAndReturnContent().asObject<RottenTomatoes>());
    EXPECT_EQ(requestsFor(feed), 1u);  // from the file

    command->setUid(unreviewed->uid);
    EXPECT_TRUE(command->runCommandAndReturnContent().isNull());
    // The missing answer leaves no file, so it isn't remembered as a result for the next request.
    EXPECT_FALSE(files->hasUpToDateCachedFile(unreviewed->uid + "_tomatoes.json"));
}

TEST_F(RetrievalEndToEnd, TownSearchPostsTheFirstTown) {
    auto retriever = std::make_shared<RecordingRetriever>();
    const std::string postalCode = host().catalogue().theaters().front().postalCode;
    // Searches with the beginning of a real postal code, for example 482 for 48226, so at least
    // one town can match. The payload is a single town's dictionary, not a list.
    ShowtimeManager::retrieve_forLocationSearch(retriever, postalCode.substr(0, 3));
    ASSERT_TRUE(waitFor(retriever, 1));
    EXPECT_EQ(retriever->names[0], "Location Search");
    EXPECT_TRUE(retriever->payloads[0]["postal_code"].isString()) << retriever->payloads[0].description();
}

// Records the thread it runs on (its kernel id), answering nothing; or answers a marker name.
class ProbeCommand : public TransactionCommand {
public:
    // With tid it records where the transaction runs and returns null, which the pipeline drops
    // without a delivery. With marker it returns content with a name and no payload, whose arrival
    // shows that the transaction got that far. The tid pointer isn't owned, so the atomic must
    // outlive the command.
    explicit ProbeCommand(std::atomic<long>* tid, const char* marker = nullptr) : tid_(tid), marker_(marker) {}
    Value runCommandAndReturnContent() override {
        // The kernel's thread id is needed here, since the folders under /proc/self/task are named
        // by it; std::thread::id can't be used for that lookup.
        if (tid_) tid_->store(static_cast<long>(::syscall(SYS_gettid)));
        return marker_ ? RetrievalContent::nameOnly(marker_) : Value();
    }

private:
    std::atomic<long>* tid_;
    const char* marker_;
};

// Whether a thread of this process is asleep (state S): on the calendar command's path the only place
// it can sleep is the calendar lock.
bool isSleeping(long tid) {
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The thread's name stands in parentheses and may itself contain spaces or parentheses, so the
    // search runs from the end. In "12 (a b) S 1" the state is two characters after the last
    // parenthesis. If the thread is gone the file can't be read, the text stays empty and the
    // answer is false.
    const size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'S';
}

TEST_F(RetrievalEndToEnd, TwoCalendarRequestsAtOnceFetchOnceAndBothAskersReceiveIt) {
    // Fetched from the sample host before the adaptor is pointed elsewhere, so the held server can
    // hand out a real calendar. It is declared ahead of the server because the handler refers to
    // it, and locals are destroyed in reverse order.
    const std::string body = fetch(signedPath("/iosdata/v2/trailers/calendar-lite.json")).body;
    TestHTTPServer server;
    server.get("/iosdata/v2/trailers/calendar-lite.json", [&](const httplib::Request&, httplib::Response& r) {
        server.gate().wait();
        r.set_content(body, "application/json");
    });
    pointAdaptorAt(server.baseURL());
    const NSDate now = NSDate::date();
    auto first = std::make_shared<RecordingRetriever>();
    auto second = std::make_shared<RecordingRetriever>();

    // The first request holds the lock while its fetch is held by the server.
    ThumbnailManager::retrieveCalendar_fromDate_toDate(first, now, now);
    // The handler has been entered once this returns, so the first request is certain to be in its
    // fetch before the second one starts.
    ASSERT_TRUE(server.gate().waitForWaiters(1));
    // The second finds the lock taken and waits for it.
    std::atomic<long> tid{0};
    Manager::setupObserver_withName(second, "Calendar Thumbs");
    Manager::setupObserver_withName(second, "Done");
    const auto transactions = TransactionManager::instance();
    ASSERT_TRUE(transactions->startTransaction());
    // The three commands run in this order on one thread: the first reports the thread's id, the
    // second blocks on the calendar, and the third proves that the transaction went on afterwards.
    // The retriever is registered by hand above because the transaction is built without going
    // through ThumbnailManager's request methods.
    transactions->addCommand(std::make_shared<ProbeCommand>(&tid));
    transactions->retrieveCalendarThumbnailsForDate_toDate(now, now);
    transactions->addCommand(std::make_shared<ProbeCommand>(nullptr, "Done"));
    ASSERT_TRUE(transactions->endTransactionWithCallback(ThumbnailManager::callback()));
    // Opening the gate earlier could let the first request finish before the second had reached
    // the lock, and the single fetch would then prove nothing about waiting.
    ASSERT_TRUE(runMainLoopUntil([&] { return tid.load() != 0 && isSleeping(tid.load()); }, kRetrievalWait));

    server.gate().open();
    ASSERT_TRUE(runMainLoopUntil([&] { return !first->names.empty() && second->names.size() >= 2; }, kRetrievalWait));
    EXPECT_EQ(first->names, (std::vector<std::string>{"Calendar Thumbs"}));
    EXPECT_GT(first->payloads[0].count(), 0u);
    // Posted once; the waiting request's transaction went on without delivering (the two
    // transactions' deliveries interleave freely).
    std::vector<std::string> names = second->names;
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Calendar Thumbs", "Done"}));
    EXPECT_EQ(server.requestCount(), 1u);
}

// ---- Faults ---------------------------------------------------------------------------------------

// Featured lists and a movie page from a host that does not deliver: observers get their names with
// no object, and nothing is cached in memory, in files or in archives.
class RetrievalFaults : public RetrievalEndToEnd {
protected:
    // Expects empty caches on entry; a list kept from before would be delivered and hide the
    // fault. A failing ASSERT in here ends this helper alone, and the trace adds the case's
    // description to its messages.
    void expectNothingDelivered(const std::string& why) {
        SCOPED_TRACE(why);
        auto retriever = std::make_shared<RecordingRetriever>();
        ThumbnailManager::retrieveFeatured(retriever);
        ASSERT_TRUE(waitFor(retriever, 2));
        EXPECT_EQ(retriever->names, (std::vector<std::string>{"Just Added Thumbs", "Featured Thumbs"}));
        for (const Value& payload : retriever->payloads) EXPECT_EQ(payload.count(), 0u) << payload.description();

        const std::string uid = host().catalogue().movies().front().uid;
        bool done = false;
        // Starts as a real object, so the null found afterwards must have been handed over by the
        // completion.
        std::shared_ptr<Movie> movie = std::make_shared<Movie>();
        MovieManager::fetchMovieWithId_completion(uid, [&](std::shared_ptr<Movie> m) {
            movie = std::move(m);
            done = true;
        });
        ASSERT_TRUE(runMainLoopUntil([&] { return done; }, kRetrievalWait));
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
    // SetUp has already started a host with the fixture's own settings. This starts one with the
    // changed options, and the adaptor is then pointed at its address.
    startHost(options);
    pointAdaptorAt(host().baseURL());
    expectNothingDelivered("every request answered 503");
}

TEST_F(RetrievalFaults, SlowHost) {
    ContentHostOptions options = smallOptions();
    options.latencyMs = 1500;
    startHost(options);
    pointAdaptorAt(host().baseURL());
    // The host answers after 1500 ms, five times the 0.3 seconds allowed here, so the time-out
    // strikes first even on a busy machine.
    WebServicesAdaptor::instance()->setTimeoutInterval(0.3);
    expectNothingDelivered("answers later than the time-out");
}

// A server of our own for answers the content host never gives: garbage, error pages with feed-like
// bodies, connections dropped in the middle of a body.
TEST_F(RetrievalFaults, GarbageErrorPagesAndDroppedConnections) {
    const std::string uid = host().catalogue().movies().front().uid;
    // The featured request and the movie page need these documents. The uid is the same first
    // catalogue movie that expectNothingDelivered asks for, so the request meets the prepared
    // answer and not just an unknown path.
    const std::vector<std::string> paths = {
        "/iosdata/v2/trailers/just_added-lite.json", "/iosdata/promos/" + WebServicesAdaptor::featuredFileName(),
        "/iosdata/v2/trailers/" + uid + ".json", "/iosdata/v2/trailers/genres-lite.json"};
    struct Case {
        const char* why;
        std::function<void(const httplib::Request&, httplib::Response&)> answer;
    };
    const std::string goodList = "[{\"id\": \"m1\", \"title\": \"Kept\"}]";
    // The binary body is built with an explicit length of 4, because a string made from the bare
    // literal would end at its zero byte after two characters.
    const Case cases[] = {
        {"garbage with 200", [](const httplib::Request&, httplib::Response& r) { r.set_content("{not json", "application/json"); }},
        {"binary with 200", [](const httplib::Request&, httplib::Response& r) { r.set_content(std::string("\xff\xfe\x00\x01", 4), "application/json"); }},
        {"feed-like error page", [goodList](const httplib::Request&, httplib::Response& r) {
             r.status = 500;
             // The body would build into a proper list, so the case passes only if the status is
             // respected.
             r.set_content(goodList, "application/json");
         }},
        {"dropped connection", [](const httplib::Request&, httplib::Response& r) {
             // Announces 100000 bytes but sends 12. The provider is first called with offset 0 and
             // writes the start of a list; the next call has offset 12, returns false and so ends
             // the response early.
             r.set_content_provider(100000, "application/json", [](size_t offset, size_t, httplib::DataSink& sink) {
                 if (offset > 0) return false;  // the connection ends short of the announced length
                 sink.write("[{\"id\": \"m1\"", 12);
                 return true;
             });
         }},
    };
    for (const Case& c : cases) {
        // Each case begins with empty caches and a server of its own, so nothing from the case
        // before can answer for it.
        resetCache();
        TestHTTPServer server;
        for (const std::string& path : paths) server.get(path, c.answer);
        pointAdaptorAt(server.baseURL());
        expectNothingDelivered(c.why);
    }
}

// Every list a screen shows as "nothing found" when empty (search, the release calendar, the theaters
// near a place, the theaters showing a movie) comes as a failure (no list, or an error) when its
// request failed: an error status even with a body shaped like an empty answer, a host that is gone,
// or junk answered with 200. An empty list would tell the screen that nothing is there.
TEST_F(RetrievalFaults, AFailedListIsDeliveredAsAFailureNeverAsAnEmptyList) {
    std::string gone;
    {
        // The server is started just to obtain an address and destroyed at the end of this block,
        // which leaves a root where nobody listens.
        TestHTTPServer stopped;
        gone = stopped.baseURL();
    }
    const struct {
        const char* path;
        const char* emptyAnswer;
    } documents[] = {{"/trailers/home/scripts/quickfind_ios.php", R"({"term": "x", "results": []})"},
                     {"/iosdata/v2/trailers/calendar-lite.json", "[]"},
                     {"/trailers/global/scripts/showtimes.theaters.php", R"([{"pages": []}])"}};
    TestHTTPServer failing;
    TestHTTPServer junk;
    // Both servers know the same paths: one sends a well-formed empty answer under status 503, the
    // other an HTML page under 200. The first tests that the status counts, the second that the
    // body does.
    for (const auto& d : documents) {
        failing.serve(d.path, 503, d.emptyAnswer, "application/json");
        junk.serve(d.path, 200, "<html><body>Service unavailable</body></html>", "text/html");
    }
    const CatalogueMovie& movie = host().catalogue().movies().front();
    const NSDate now = NSDate::date();
    using Ask = std::function<void(const std::shared_ptr<RecordingRetriever>&)>;
    // Pairs a request with the name under which its answer is posted. The lambdas refer to movie
    // and now, which live until the end of the test.
    const struct {
        const char* list;
        std::string name;
        Ask ask;
    } requests[] = {
        {"search", ThumbnailManager::kSearchName,
         [&](const auto& r) { ThumbnailManager::retrieveSearch_withKeywords(r, movie.title); }},
        {"calendar", ThumbnailManager::kCalendarName,
         [&](const auto& r) { ThumbnailManager::retrieveCalendar_fromDate_toDate(r, now, now); }},
        {"theaters near", ShowtimeManager::kTheatersName,
         [&](const auto& r) { ShowtimeManager::retrieve_forDate_withLatitude_withLongitude_limit_sort(r, now, 42.0f, -83.0f, 15, true); }},
        {"theaters of a movie", TheatersForMovieCommand::resultNameForMovie(movie.uid),
         [&](const auto& r) { ShowtimeManager::retrieve_forMovie_forDate_withLatitude_withLongitude(r, movie.uid, now, 42.0f, -83.0f); }},
    };
    const std::pair<const char*, std::string> hosts[] = {
        {"503 with an empty answer's body", failing.baseURL()}, {"a host that is gone", gone}, {"junk with 200", junk.baseURL()}};
    for (const auto& [why, root] : hosts) {
        for (const auto& request : requests) {
            SCOPED_TRACE(std::string(request.list) + ", " + why);
            // Twelve combinations run here, three hosts by four requests. The reset and the new
            // retriever keep them apart, so the one delivery waited for belongs to the current
            // request.
            resetCache();
            pointAdaptorAt(root);
            auto retriever = std::make_shared<RecordingRetriever>();
            request.ask(retriever);
            ASSERT_TRUE(waitFor(retriever, 1));
            EXPECT_EQ(retriever->names.front(), request.name);
            const Value& payload = retriever->payloads.front();
            // An empty array is neither null nor an error object, so it fails this check, which is
            // the point of the test.
            EXPECT_TRUE(payload.isNull() || payload.asObject<NSErrorObject>()) << payload.description();
        }
    }
}

}  // namespace
