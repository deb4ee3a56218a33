/*
 * Checks how theater requests are answered: which callbacks run, how often, on which thread, and
 * when a later day or a failure leads to a new request. The fixture puts the web root, the place
 * and the date into shared singletons first, because the services take none of these as arguments.
 * Asynchronous answers are gathered by handlers while the test runs the main loop, whereas the
 * cache test gets its list straight from the call. A test that restarts the host has to set the
 * web root again before asking.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AllShowtimesService.h"
#include "CacheManager.h"
#include "CoreLocation/CLLocation.h"
#include "CoreLocation/CLPlacemark.h"
#include "Foundation/NSCalendar.h"
#include "Foundation/NSNotificationCenter.h"
#include "LocationDateManager.h"
#include "PersistentCacheManager.h"
#include "RecordingRetriever.h"
#include "ShowtimeManager.h"
#include "ShowtimesForMovieService.h"
#include "Support/ContentHostFixture.h"
#include "Support/RunLoopTestSupport.h"
#include "Support/TemporaryDirectory.h"
#include "TheatersCommand.h"
#include "WebServicesAdaptor.h"

namespace {

constexpr double kServicesWait = 30;

// One call of a response handler. Both optionals can be empty, which is the answer when no place
// is set, so a test has to look at each of them.
struct Answer {
    std::optional<Theaters> theaters;
    std::optional<NSError> error;
    bool onMain = false;
};

// Showtime requests through the services, the showtime manager, the pipeline and the theater
// builders against the sample content host, with the place in use at the catalogue's first theater.
class ShowtimeServices : public ContentHostTest {
protected:
    void SetUp() override {
        ContentHostTest::SetUp();
        // A fatal assertion in the base SetUp only leaves that function, so without this check the
        // code below would go on to use the host.
        if (HasFatalFailure()) return;  // no host to point at
        WebServicesAdaptor::instance()->setRootUrl(host().baseURL());
        CacheManager::instance()->clearMemoryCaches();
        // Standing exactly at the first catalogue theater makes it the nearest one, which the
        // order check in the first test relies on.
        const CatalogueTheater& theater = host().catalogue().theaters().front();
        placeAt(theater.latitude, theater.longitude);
        LocationDateManager::sharedInstance()->setDate(todayMidnight());
    }
    void TearDown() override {
        // The manager and the cache are singletons that outlive the fixture, so a place or cached
        // theaters left here would be seen by the next test.
        LocationDateManager::sharedInstance()->setPlacemark(nullptr);
        CacheManager::instance()->clearMemoryCaches();
        ContentHostTest::TearDown();
    }
    static NSDate todayMidnight() { return NSCalendar::currentCalendar()->startOfDayForDate(NSDate::date()); }
    static void placeAt(double latitude, double longitude) {
        LocationDateManager::sharedInstance()->setPlacemark(std::make_shared<CLPlacemark>(
            CLLocation::initWithLatitude_longitude(latitude, longitude), CLPlacemark::Fields{}));
    }
    // Works for both service classes, as they share the two setters. The handlers keep references,
    // so the vector and the counter must still exist whenever the service calls back.
    template <class Service>
    static void record(const std::shared_ptr<Service>& service, std::vector<Answer>& answers, int& starts) {
        service->setFetchStartHandler([&starts] { ++starts; });
        service->setResponseHandler([&answers](std::optional<Theaters> theaters, std::optional<NSError> error) {
            // The thread is read inside the handler, because by the time the test looks at the
            // answer it is on its own thread again.
            answers.push_back({std::move(theaters), std::move(error), NSThread::isMainThread()});
        });
    }
    TemporaryDirectory directory_;
};

TEST_F(ShowtimeServices, AllTheatersNearThePlaceArriveOnTheMainThreadAndStopListeningAfterwards) {
    auto service = AllShowtimesService::init();
    EXPECT_TRUE(service->sort());
    EXPECT_EQ(service->limit(), 0);
    std::vector<Answer> answers;
    int starts = 0;
    record(service, answers, starts);
    service->fetch();
    // No loop has run since fetch, so the start handler must have been called during fetch itself.
    EXPECT_EQ(starts, 1);
    // Fatal on purpose: the lines below index answers[0], which does not exist if the wait runs
    // out.
    ASSERT_TRUE(runMainLoopUntil([&] { return !answers.empty(); }, kServicesWait));
    ASSERT_TRUE(answers[0].theaters);
    EXPECT_FALSE(answers[0].error);
    EXPECT_TRUE(answers[0].onMain);
    EXPECT_FALSE(answers[0].theaters->empty());
    EXPECT_LE(answers[0].theaters->size(), 15u);
    EXPECT_EQ(answers[0].theaters->front()->uid(), host().catalogue().theaters().front().id);  // nearest first

    // After its answer, others' answers no longer reach it.
    NSNotificationCenter::defaultCenter()->postNotificationName_object("TheatersRetrieved", nullptr);
    // Posting calls the observers before it returns, so an unwanted delivery would already be
    // counted here without running the loop.
    EXPECT_EQ(answers.size(), 1u);

    // A new day makes a live service fetch again.
    LocationDateManager::sharedInstance()->setDate(todayMidnight().dateByAddingTimeInterval(86400));
    // The date change alone starts this fetch: the test does not call fetch again, and the start
    // handler has run by the time setDate returns.
    EXPECT_EQ(starts, 2);
    ASSERT_TRUE(runMainLoopUntil([&] { return answers.size() == 2; }, kServicesWait));
    EXPECT_TRUE(answers[1].theaters);
}

TEST_F(ShowtimeServices, WithoutAPlaceTheHandlerGetsNothingAtOnce) {
    LocationDateManager::sharedInstance()->setPlacemark(nullptr);
    std::vector<std::string> order;
    auto all = AllShowtimesService::init();
    all->setFetchStartHandler([&] { order.push_back("start"); });
    all->setResponseHandler([&](std::optional<Theaters> t, std::optional<NSError> e) {
        order.push_back(!t && !e ? "nothing" : "something");
    });
    all->fetch();
    // Comparing the whole vector checks order and count together: a missing, repeated or swapped
    // callback fails it.
    EXPECT_EQ(order, (std::vector<std::string>{"start", "nothing"}));  // both before fetch returned

    auto movie = ShowtimesForMovieService::initWithMovieID("m");
    bool answered = false;
    movie->setResponseHandler([&](std::optional<Theaters> t, std::optional<NSError> e) { answered = !t && !e; });
    movie->fetch();
    EXPECT_TRUE(answered);
}

TEST_F(ShowtimeServices, AMovieServiceFetchedTwiceGetsEachLaterAnswerOnce) {
    // The movie is taken from the programme of the theater the place is set to, so a non-empty
    // answer can be expected.
    const std::string uid = host().catalogue().programme(host().catalogue().theaters().front(), 0).front().movie->uid;
    auto service = ShowtimesForMovieService::initWithMovieID(uid);
    std::vector<Answer> answers;
    int starts = 0;
    record(service, answers, starts);
    service->fetch();
    service->fetch();
    // Two fetches must give two answers in total. If each answer were delivered once per fetch,
    // the count could reach four.
    ASSERT_TRUE(runMainLoopUntil([&] { return answers.size() == 2; }, kServicesWait));
    for (const Answer& answer : answers) {
        ASSERT_TRUE(answer.theaters);
        EXPECT_FALSE(answer.theaters->empty());
    }
    // Another asker's answer for the same movie reaches it, once.
    auto other = std::make_shared<RecordingRetriever>();
    ShowtimeManager::retrieve_forMovie(other, uid);
    // Waits for both receivers, since the asker and the service are told separately. The exact
    // count of 3 matters: a service registered twice could go from 2 to 4 and never meet the
    // condition.
    ASSERT_TRUE(runMainLoopUntil([&] { return other->names.size() == 1 && answers.size() == 3; }, kServicesWait));
    EXPECT_EQ(other->names[0], "MovieTheatersRetrieved:" + uid);
}

TEST_F(ShowtimeServices, NoAnswerFromTheServiceIsTheTheatersCommandsError) {
    ContentHostOptions options = smallOptions();
    options.failRate = 1;
    startHost(options);
    // SetUp pointed the adaptor at the earlier host, so the address has to be set again after the
    // restart and before the fetch.
    WebServicesAdaptor::instance()->setRootUrl(host().baseURL());
    auto service = AllShowtimesService::init();
    std::vector<Answer> answers;
    int starts = 0;
    record(service, answers, starts);
    service->fetch();
    ASSERT_TRUE(runMainLoopUntil([&] { return !answers.empty(); }, kServicesWait));
    EXPECT_FALSE(answers[0].theaters);
    // Fatal, because the three checks below dereference the optional.
    ASSERT_TRUE(answers[0].error);
    EXPECT_EQ(answers[0].error->domain, "com.kestrum.cinevo.ErrorDomain");
    EXPECT_EQ(answers[0].error->code, -1);
    EXPECT_EQ(answers[0].error->localizedDescription(), "TheatersCommand: Error fetching response");
}

TEST_F(ShowtimeServices, ShowtimeManagerWithoutAPlaceAsksForLatitudeAndLongitudeZero) {
    LocationDateManager::sharedInstance()->setPlacemark(nullptr);
    EXPECT_EQ(ShowtimeManager::coordinateInUse(), (std::pair<float, float>{0, 0}));
    // The coordinates are written with six decimals. The pair 37.5 and -122.25 is exact in binary
    // floating point, so passing through float cannot change the expected digits.
    EXPECT_EQ(TheatersCommand::locationParameters(0, 0), "location_lat=0.000000&location_long=0.000000");
    EXPECT_EQ(TheatersCommand::locationParameters(37.5, -122.25), "location_lat=37.500000&location_long=-122.250000");
}

// A theater page through the movie cache: memory the same day only; a failed fetch leaves no file.
TEST_F(ShowtimeServices, TheaterAnswersLastTheirDayAndFailuresAreRetried) {
    const std::string id = host().catalogue().theaters().front().id;
    const auto cache = CacheManager::instance();
    const Theaters first = cache->getTheatersForId(id);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0]->uid(), id);
    // Compares pointers, not contents: getting the same object back shows that the list was not
    // built a second time.
    EXPECT_EQ(cache->getTheatersForId(id)[0], first[0]);  // memory

    // The next day the memory entry is not served: the new day's file is missing, so the web answers.
    NSDate::setClock([] { return NSDate::dateWithTimeIntervalSince1970(kNow1970 + 86400).timeIntervalSinceReferenceDate(); });
    const Theaters nextDay = cache->getTheatersForId(id);
    ASSERT_EQ(nextDay.size(), 1u);
    // A different object for the same theater id shows that the list was built anew and
    // yesterday's entry was not reused.
    EXPECT_NE(nextDay[0], first[0]);

    // An unknown id gives an empty list, the same result as a failed fetch, so callers cannot tell
    // the two apart from the return value.
    EXPECT_TRUE(cache->getTheatersForId("no-such-theater").empty());

    cache->clearMemoryCaches();
    ContentHostOptions options = smallOptions();
    options.failRate = 1;
    startHost(options);
    WebServicesAdaptor::instance()->setRootUrl(host().baseURL());
    // Clearing memory is not enough to force a request, as the file kept for the second day could
    // still answer. Moving on to a third day leaves neither memory nor file to serve.
    NSDate::setClock([] { return NSDate::dateWithTimeIntervalSince1970(kNow1970 + 2 * 86400).timeIntervalSinceReferenceDate(); });
    EXPECT_TRUE(cache->getTheatersForId(id).empty());
    // Nothing was kept for the failure: once the host answers again, so does the cache.
    options.failRate = 0;
    // The clock stays on the third day, so an empty result stored by the failed call would be
    // found now and make the last check fail.
    startHost(options);
    WebServicesAdaptor::instance()->setRootUrl(host().baseURL());
    EXPECT_EQ(cache->getTheatersForId(id).size(), 1u);
}

}  // namespace
