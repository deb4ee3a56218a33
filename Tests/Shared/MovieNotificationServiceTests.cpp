/*
 * Runs the notification service against controlled surroundings and checks both its single
 * decisions and its whole runs. A run first brings the database entries in line with the favourite
 * movies, then compares each movie's state with the flags of its entry, commits the flags it sets
 * and schedules a local notification. The fixture supplies the clock, the movie pages, the theater
 * answers and the notification presenter, so a test changes one of these and starts another run to
 * see what is announced. Much of the work completes through the main loop, which the tests keep
 * turning while they wait; theater queries that wait for an answer are called from a second
 * thread.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "CacheManager.h"
#include "ContentHost/FeedContext.h"
#include "CoreLocation/CLLocation.h"
#include "CoreLocation/CLLocationSettings.h"
#include "CoreLocation/CLPlacemark.h"
#include "Dispatch/MonotonicClock.h"
#include "FavoritesKVSManager.h"
#include "Foundation/NSException.h"
#include "Foundation/NSKeyedUnarchiver.h"
#include "Foundation/NSUbiquitousKeyValueStore.h"
#include "Foundation/NSURL.h"
#include "LocationDateManager.h"
#include "ModelTestSupport.h"
#include "Movie.h"
#include "MovieFavorites.h"
#include "RelatedContent.h"
#include "Service/MovieNotificationDB.h"
#include "Service/MovieNotificationService.h"
#include "Support/FailingOpens.h"
#include "Support/RunLoopTestSupport.h"
#include "Support/TemporaryDirectory.h"
#include "Support/TestHTTPServer.h"
#include "SystemConfiguration/SCNetworkReachability.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UILocalNotification.h"
#include "WebServicesAdaptor.h"

namespace {

// How movie() builds these: None has neither a store page nor a store item, UrlOnly has the page
// address alone, and Buy and PreOrder add an item with the matching availability.
enum class Store { None, UrlOnly, Buy, PreOrder };

constexpr double kDay = 86400;
constexpr char kTheatersScript[] = "/trailers/global/scripts/showtimes.theaters.php";

// The notification service over a favourites store of its own, a database of its own, hand-made movies
// in the movie cache (others come from a test server, which answers 404 unless told otherwise), on
// 15 June 2026 in Los Angeles.
class NotificationService : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        setLocalTime(10, 0, 0);
        // The clock reads the atomic at each call, so setLocalTime takes effect at once, also for
        // work on other threads. The tests keep time as seconds since 1970, while the clock wants
        // seconds since the reference date.
        NSDate::setClock([this] { return NSDate::dateWithTimeIntervalSince1970(now1970_.load()).timeIntervalSinceReferenceDate(); });
        WebServicesAdaptor::instance()->setRootUrl(server_.baseURL());
        CacheManager::instance()->clearMemoryCaches();
        favorites_ = FavoritesKVSManager::makeWithStore(NSUbiquitousKeyValueStore::storeWithDirectory(directory_.pathFor("cloud")));
        database_ = std::make_shared<MovieNotificationDB>();
        service_ = MovieNotificationService::make(favorites_, database_);
        // The lookup is installed outside the fixture, so it holds the store weakly. A strong
        // pointer would keep the store alive and TearDown would wait in vain for it to go.
        std::weak_ptr<FavoritesKVSManager> weak = favorites_;
        setFavoriteTheaterLookup([weak](std::string_view uid) {
            auto favorites = weak.lock();
            return favorites && favorites->isTheaterAFavorite(uid);
        });
        UIApplication::sharedApplication()->setLocalNotificationPresenter(
            [this](const std::shared_ptr<UILocalNotification>& notification) {
                // Both lists grow together: the flags at an index belong to the notification at
                // the same index. They are read from the file, not from database_, to show what
                // had been committed by then.
                delivered_.push_back(notification);
                // What the database file says at the moment the notification arrives.
                flagsWhenDelivered_.push_back(fileFlags(notification->userInfo()[MovieNotificationUIDKey].stringValue()));
            });
    }
    void TearDown() override {
        // The application, the placemark, the authorization and the reachability are shared by the
        // whole process, so each is put back before the next test.
        UIApplication::sharedApplication()->simulateStateChange(UIApplicationStateActive);
        UIApplication::sharedApplication()->setLocalNotificationPresenter(nullptr);
        UIApplication::sharedApplication()->cancelAllLocalNotifications();
        LocationDateManager::sharedInstance()->setPlacemark(nullptr);
        CLLocationSettings::reloadFromEnvironment();
        SCNetworkReachabilitySetForcedOffline(false);
        // Runs and lists still under way hold the service and the store: wait until they let go.
        std::weak_ptr<MovieNotificationService> service = service_;
        std::weak_ptr<FavoritesKVSManager> favorites = favorites_;
        // The fixture's own references go first, otherwise the weak pointers could not expire. The
        // main loop has to turn meanwhile, since work under way may need it to finish.
        service_.reset();
        favorites_.reset();
        EXPECT_TRUE(runMainLoopUntil([&] { return service.expired() && favorites.expired(); }, 20));
        // Cleared only after the service and the store are gone, so their runs cannot put a movie
        // back into the emptied cache.
        CacheManager::instance()->clearMemoryCaches();
        ModelTest::TearDown();
    }

    // Seconds are counted from local midnight on the fixed day: 8:59:59 is 32399 seconds after it,
    // one short of 9:00:00 at 32400.
    void setLocalTime(int hour, int minute, int second) {
        now1970_ = midnight(2026, 6, 15) + hour * 3600 + minute * 60 + second;
    }
    // Stays at midnight whatever setLocalTime has set, so release dates do not move with the hour.
    NSDate today() const { return NSDate::dateWithTimeIntervalSince1970(midnight(2026, 6, 15)); }

    // A movie page in the movie cache: its store state, and its release this many days from today.
    std::shared_ptr<Movie> movie(const std::string& uid, Store store, std::optional<double> releaseInDays = std::nullopt) {
        auto movie = std::make_shared<Movie>();
        movie->setUid(uid);
        movie->setTitle("Title " + uid);
        auto details = std::make_shared<FullDetails>();
        // Counted from local midnight: 3.0 is 259200 seconds after it, and 0.0 is midnight today.
        // Without a value the movie has no release date at all.
        if (releaseInDays) details->setReleaseDate(today().dateByAddingTimeInterval(*releaseInDays * kDay));
        const std::string page = "http://store.example/movie/" + uid;
        if (store != Store::None) details->setRodudIrl(NSURL::URLWithString(page));
        movie->setDetails(details);
        if (store == Store::Buy || store == Store::PreOrder) {
            auto item = std::make_shared<RelatedContent>();
            item->setType("Movie");
            item->setLink(NSURL::URLWithString(page));
            item->setAvailability(store == Store::Buy ? StoreAvailabilityBuy : StoreAvailabilityPreorder);
            movie->setRelatedContent({item});
        }
        // Calling movie() again with the same uid replaces the cached page. That is how a test
        // lets a favourite reach the store between two runs.
        CacheManager::instance()->movieCache().setObject_forKey(movie, uid);
        return movie;
    }

    // Gives no value when the handler has not been called within 20 seconds, and that compares
    // unequal to every result the tests expect.
    std::optional<UIBackgroundFetchResult> update() {
        std::optional<UIBackgroundFetchResult> result;
        service_->updateWithCompletionHandler([&](UIBackgroundFetchResult r) { result = r; });
        // The run waits for a delay on the monotonic clock. Moving that clock forward after the
        // request spares the test the real wait.
        MonotonicClock::advanceSeconds(MovieNotificationService::kRunDelaySeconds);
        runMainLoopUntil([&] { return result.has_value(); }, 20);
        // The condition is never true, so the loop turns for the full 0.05 seconds and late
        // notifications can still arrive.
        runMainLoopUntil([] { return false; }, 0.05);  // notifications scheduled on the main queue
        return result;
    }
    // Brings the entries in line with the favourites without announcing anything. A failed
    // assertion leaves only this function, and the calling test goes on.
    void sync() {
        std::atomic<bool> done{false};
        service_->sync([&](bool) { done = true; });
        ASSERT_TRUE(runMainLoopUntil([&] { return done.load(); }, 20));
    }

    // The flags of a uid as the database file holds them: "pob" letters for the set flags, "-" when
    // the file has no entry.
    std::string fileFlags(const std::string& uid) {
        // A reader of its own leaves the transaction and the entries of database_ alone, and it
        // does not commit.
        MovieNotificationDB reader;
        reader.beginTransaction();
        auto entry = reader.objectForKeyedSubscript(uid);
        // A missing entry and an entry without flags are different answers: "-" for the first, an
        // empty string for the second.
        if (!entry) return "-";
        return std::string(entry->preOrderNotified() ? "p" : "") + (entry->onBrivoNotified() ? "o" : "") +
               (entry->inTheatersNotified() ? "t" : "");
    }
    // Uses the same letters in the same order as fileFlags, but for an entry in memory that need
    // not have been saved.
    std::string flagsOf(const MovieNotificationDBEntry& entry) {
        return std::string(entry.preOrderNotified() ? "p" : "") + (entry.onBrivoNotified() ? "o" : "") +
               (entry.inTheatersNotified() ? "t" : "");
    }
    // Theater queries need a place in use. Without one today's theaters are simply none, and no
    // answer of the test server would be seen.
    void placeAt(double latitude, double longitude) {
        LocationDateManager::sharedInstance()->setPlacemark(std::make_shared<CLPlacemark>(
            CLLocation::initWithLatitude_longitude(latitude, longitude), CLPlacemark::Fields{}));
    }

    // Atomic because the clock is read from threads other than the one that sets the time.
    std::atomic<double> now1970_{0};
    TemporaryDirectory directory_;
    std::shared_ptr<FavoritesKVSManager> favorites_;
    std::shared_ptr<MovieNotificationDB> database_;
    std::shared_ptr<MovieNotificationService> service_;
    std::vector<std::shared_ptr<UILocalNotification>> delivered_;
    std::vector<std::string> flagsWhenDelivered_;
    TestHTTPServer server_;  // last: stopped before the state its handlers read goes
};

// The theaters document of the showtime script: theaters named "Theater <n>" with ids "t<n>", each
// showing the given movie on the given days.
std::string notificationTheatersDocument(int count, const std::string& movieUid, const std::vector<std::string>& days) {
    Value::Array theaters;
    // Numbering starts at 1, so a document of 16 theaters ends with t16, the one past the
    // service's limit of fifteen.
    for (int n = 1; n <= count; ++n) {
        Value dates = Value(Value::Array{});
        for (const auto& day : days) dates.append(day);
        Value showing = Value::dictionary({{"film_id", movieUid}, {"title", "Film"},
                                           {"times", Value::array({Value::dictionary({{"time", "7:00 PM"}})})},
                                           {"showtime_dates", dates}});
        // The show date is the first of the given days, or 15 June when there are none. The days
        // of a showing are listed separately in showtime_dates.
        theaters.push_back(Value::dictionary({{"id", "t" + std::to_string(n)}, {"name", "Theater " + std::to_string(n)},
                                              {"show_date", days.empty() ? "2026-06-15" : days.front()},
                                              {"now_showing", Value::array({showing})}}));
    }
    return FeedJSON(Value::array({Value::dictionary({{"pages", Value::array({Value(theaters)})}})}));
}

}  // namespace

TEST_F(NotificationService, StoreConditionsAndTheirFlags) {
    // The first two expected values follow from the movie alone; the last two also depend on the
    // flags. A movie on pre-order whose pre-order flag is set is still pre-orderable, but no
    // notice is due.
    struct Case {
        Store store;
        bool preOrderNotified, onBrivoNotified;
        bool preOrderable, onBrivo, preOrderDue, storeDue;
    } cases[] = {
        {Store::None, false, false, false, false, false, false},
        {Store::UrlOnly, false, false, false, true, false, true},  // a store page without its item: available
        {Store::Buy, false, false, false, true, false, true},
        {Store::PreOrder, false, false, true, false, true, false},
        {Store::PreOrder, true, false, true, false, false, false},
        {Store::Buy, true, false, false, true, false, true},  // pre-order announced: the store notice still comes
        {Store::Buy, true, true, false, true, false, false},
    };
    // One entry serves all the rows. It comes from another movie, which is of no matter here,
    // since each row sets both flags before asking.
    auto entry = MovieNotificationDBEntry::initWithMovie_service(*movie("x", Store::None), *service_);
    for (const Case& c : cases) {
        auto m = movie("m", c.store);
        entry->setPreOrderNotified(c.preOrderNotified);
        entry->setOnBrivoNotified(c.onBrivoNotified);
        SCOPED_TRACE(static_cast<int>(c.store));
        EXPECT_EQ(service_->isPreOrderableOnBrivo(*m), c.preOrderable);
        EXPECT_EQ(service_->isOnBrivo(*m), c.onBrivo);
        EXPECT_EQ(service_->shouldNotifyPreOrderableOnBrivo_notificationEntry(*m, *entry), c.preOrderDue);
        EXPECT_EQ(service_->shouldNotifyOnBrivo_notificationEntry(*m, *entry), c.storeDue);
    }
}

TEST_F(NotificationService, ReleaseWindowEdgesAndNoQueryOutsideIt) {
    // The window reaches 14 days to either side of today's midnight, 14 times 86400 being 1209600
    // seconds. Both edges belong to it, and one second more on either side does not. A movie
    // without a release date is outside.
    struct Case {
        std::optional<double> seconds;  // from today's local midnight
        bool inside;
    } cases[] = {{-1209600, true}, {-1209601, false}, {1209600, true}, {1209601, false}, {0, true}, {std::nullopt, false}};
    for (const Case& c : cases) {
        auto m = movie("m", Store::None);
        // movie() takes days, so the details are replaced to place the release at an exact second.
        auto details = std::make_shared<FullDetails>();
        if (c.seconds) details->setReleaseDate(today().dateByAddingTimeInterval(*c.seconds));
        m->setDetails(details);
        EXPECT_EQ(service_->isWithinReleaseWindow(*m), c.inside) << (c.seconds ? *c.seconds : -1);
        // Asked only for the movies outside the window, whose answer must come without a query;
        // the request count after the loop relies on that.
        if (!c.inside) {
            EXPECT_FALSE(service_->isInTheatersToday(*m));
        }
    }
    EXPECT_EQ(server_.requestCount(), 0u);  // movies outside the window never ask for theaters
}

TEST_F(NotificationService, NotificationWindowEdges) {
    // Both edges are inside, to the second: 9:00:00 and 21:00:00 allow notifications, 8:59:59 and
    // 21:00:01 do not.
    struct Case {
        int hour, minute, second;
        bool inside;
    } cases[] = {{8, 59, 59, false}, {9, 0, 0, true}, {21, 0, 0, true}, {21, 0, 1, false}, {0, 0, 0, false}};
    for (const Case& c : cases) {
        setLocalTime(c.hour, c.minute, c.second);
        EXPECT_EQ(service_->isWithinNotificationWindow(), c.inside) << c.hour << ":" << c.minute << ":" << c.second;
    }
}

TEST_F(NotificationService, ANewEntryMarksWhatAlreadyHolds) {
    // What holds when the entry is made counts as announced, so making a favourite of a movie
    // already on sale brings no notice. Buy sets the pre-order flag as well, since that stage is
    // past. A release 30 days away lies beyond the 14-day window, and so the theater flag stays
    // clear even with the location denied.
    struct Case {
        Store store;
        std::optional<double> releaseInDays;
        CLAuthorizationStatus authorization;
        const char* flags;
    } cases[] = {
        {Store::None, std::nullopt, kCLAuthorizationStatusNotDetermined, ""},
        {Store::PreOrder, std::nullopt, kCLAuthorizationStatusNotDetermined, "p"},
        {Store::Buy, std::nullopt, kCLAuthorizationStatusNotDetermined, "po"},
        // Inside the release window without permission to use the location: never announced in theaters.
        {Store::None, 3.0, kCLAuthorizationStatusDenied, "t"},
        {Store::None, 30.0, kCLAuthorizationStatusDenied, ""},
        // With permission but no place in use, today's theaters are none: still to come.
        {Store::None, 3.0, kCLAuthorizationStatusAuthorizedWhenInUse, ""},
    };
    for (const Case& c : cases) {
        CLLocationSettings::setAuthorizationStatus(c.authorization);
        // Each case has its own authorization, so nothing the service kept from the case before
        // may answer for this one.
        service_->clearCache();
        auto entry = MovieNotificationDBEntry::initWithMovie_service(*movie("m", c.store, c.releaseInDays), *service_);
        EXPECT_EQ(flagsOf(*entry), c.flags) << static_cast<int>(c.store) << " " << c.authorization;
        // Making an entry is not a check. The time of 0 puts it ahead of entries that a run has
        // already looked at.
        EXPECT_EQ(entry->lastCheckedTimestamp(), 0);
    }
}

TEST_F(NotificationService, AFavouriteReachingTheStoreIsAnnouncedOnceInsideTheWindow) {
    // The movie becomes a favourite while it is not in the store, so its entry starts with no
    // flags and the later change is news.
    movie("m1", Store::None);
    favorites_->addFavoriteMovie("m1");
    sync();
    EXPECT_EQ(fileFlags("m1"), "");
    UIApplication::sharedApplication()->simulateStateChange(UIApplicationStateBackground);

    movie("m1", Store::Buy);  // it reaches the store
    // One second before the window opens the run announces nothing and leaves the flags clear.
    // Setting them here would lose the notice, as the run at 10:00 would find nothing due.
    setLocalTime(8, 59, 59);
    EXPECT_EQ(update(), UIBackgroundFetchResultNoData);
    EXPECT_TRUE(delivered_.empty());
    EXPECT_EQ(fileFlags("m1"), "");

    setLocalTime(10, 0, 0);
    EXPECT_EQ(update(), UIBackgroundFetchResultNewData);
    ASSERT_EQ(delivered_.size(), 1u);
    EXPECT_EQ(delivered_[0]->alertBody(), "Title m1 is now available on Brivo.");
    EXPECT_EQ(delivered_[0]->userInfo()[MovieNotificationUIDKey], Value("m1"));
    EXPECT_EQ(delivered_[0]->userInfo()[MovieNotificationTypeKey], Value(kMovieNotificationTypeOnBrivo));
    // No fire date means that the notification is presented at once.
    EXPECT_FALSE(delivered_[0]->fireDate());
    // With the flags on disk first, a process that ends in between may miss a notice but does not
    // repeat it.
    EXPECT_EQ(flagsWhenDelivered_[0], "po");  // committed before it was scheduled

    // A completed run inside the window answers new data even when it has nothing to announce; the
    // count of delivered notifications is what shows that the flags held.
    EXPECT_EQ(update(), UIBackgroundFetchResultNewData);
    EXPECT_EQ(delivered_.size(), 1u);

    // No longer a favourite: its entry goes at the next run.
    favorites_->removeFavoriteMovie("m1");
    EXPECT_EQ(update(), UIBackgroundFetchResultNewData);
    EXPECT_EQ(fileFlags("m1"), "-");
}

TEST_F(NotificationService, OfflineTouchesNothingAndFails) {
    movie("m1", Store::Buy);
    favorites_->addFavoriteMovie("m1");
    // Set after the favourite is added. The movie is on sale and would give the flags "po", so the
    // missing entry shows that the run stopped before synchronizing.
    SCNetworkReachabilitySetForcedOffline(true);
    EXPECT_EQ(update(), UIBackgroundFetchResultFailed);
    EXPECT_EQ(fileFlags("m1"), "-");
    EXPECT_TRUE(delivered_.empty());
}

TEST_F(NotificationService, RunningOutOfTimeWhileTriggeringStillSchedulesWhatWasFound) {
    for (const char* uid : {"m1", "m2", "m3", "m4"}) {
        // All four start outside the store and are synchronized, which gives each an entry with no
        // flags and a last check of 0. With equal times the run takes them in the order m1 to m4,
        // as the checks below bear out.
        movie(uid, Store::None);
        favorites_->addFavoriteMovie(uid);
    }
    sync();
    for (const char* uid : {"m1", "m2", "m4"}) movie(uid, Store::Buy);
    // m3 now comes from the network, and while it is fetched the background time runs out.
    CacheManager::instance()->movieCache().removeObjectForKey("m3");
    server_.get("/iosdata/v2/trailers/m3.json", [](const httplib::Request&, httplib::Response& response) {
        // Uses up all but five seconds of the background allowance during the request for m3, so
        // the run stops before m4.
        MonotonicClock::advanceSeconds(UIApplication::kBackgroundTimeAllowance - 5);
        response.status = 404;
    });
    UIApplication::sharedApplication()->simulateStateChange(UIApplicationStateBackground);
    // Stopping early in this phase is no failure: m1 and m2 were found before time ran out, and
    // their notices still go out.
    EXPECT_EQ(update(), UIBackgroundFetchResultNewData);
    std::vector<std::string> announced;
    for (const auto& n : delivered_) announced.push_back(n->userInfo()[MovieNotificationUIDKey].stringValue());
    EXPECT_EQ(announced, (std::vector<std::string>{"m1", "m2"}));
    EXPECT_EQ(fileFlags("m1"), "po");
    // m4 is on sale but was not examined. Its clear flags leave the notice for a later run.
    EXPECT_EQ(fileFlags("m4"), "");
    MovieNotificationDB reader;
    reader.beginTransaction();
    EXPECT_GT(reader.objectForKeyedSubscript("m3")->lastCheckedTimestamp(), 0);  // tried, though not loaded
    EXPECT_EQ(reader.objectForKeyedSubscript("m4")->lastCheckedTimestamp(), 0);  // never reached
    EXPECT_EQ(reader.keysSortedByLeastRecentlyCheckedTimestamp().front(), "m4");  // first next time
}

TEST_F(NotificationService, RunningOutOfTimeWhileSynchronizingKeepsTheEntriesAddedAndFails) {
    // m2 gets no page in the cache, so the synchronization has to ask the server for it, between
    // m1 and m3.
    movie("m1", Store::Buy);
    movie("m3", Store::None);
    std::atomic<int> listed{0};
    favorites_->addFavoriteMovieChangeListener([&](const auto&) { ++listed; });
    for (const char* uid : {"m1", "m2", "m3"}) favorites_->addFavoriteMovie(uid);
    // Adding favourites starts lookups of its own. Had they still been running when the handler
    // below was installed, they could have moved the clock before the run began.
    ASSERT_TRUE(runMainLoopUntil([&] { return listed == 3; }, 20));  // their lookups of m2 are over
    server_.get("/iosdata/v2/trailers/m2.json", [](const httplib::Request&, httplib::Response& response) {
        MonotonicClock::advanceSeconds(UIApplication::kBackgroundTimeAllowance - 5);
        response.status = 404;
    });
    UIApplication::sharedApplication()->simulateStateChange(UIApplicationStateBackground);
    // Here the result is a failure, unlike running out while triggering, because the list of
    // entries is incomplete. What was added before the time ran out is committed all the same: m1
    // is on sale and is saved as "po".
    EXPECT_EQ(update(), UIBackgroundFetchResultFailed);
    EXPECT_EQ(fileFlags("m1"), "po");
    EXPECT_EQ(fileFlags("m2"), "-");
    EXPECT_EQ(fileFlags("m3"), "-");  // comes with the next run
    // The early end must still close the transaction.
    EXPECT_FALSE(database_->inTransaction());
}

// A favourite added while the database cannot be read (an I/O error) is not saved over it: the
// entries already there stay, and the next run adds the new one beside them.
TEST_F(NotificationService, ASynchronizationThatCannotReadTheDatabaseWritesNothingOverIt) {
    movie("m1", Store::None);
    movie("m2", Store::None);
    favorites_->addFavoriteMovie("m1");
    sync();
    ASSERT_EQ(fileFlags("m1"), "");
    const std::string path = database_->dataFilePath();
    const auto contents = [&] {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string saved = contents();
    // This favourite has no entry yet, so the next synchronization has something to write.
    favorites_->addFavoriteMovie("m2");
    {
        FailingOpens failing(path, EIO, 2);  // the exclusive make of a missing file, then the read
        // Starts as true, so that the false checked below can only have come from the handler.
        std::atomic<bool> done{false}, written{true};
        service_->sync([&](bool ok) {
            // Stored before done, because the waiting test reads it as soon as done is true.
            written = ok;
            done = true;
        });
        ASSERT_TRUE(runMainLoopUntil([&] { return done.load(); }, 20));
        EXPECT_FALSE(written.load());
        EXPECT_EQ(failing.failed(), 2);
    }
    // Compared after the block has ended, since reading the contents opens the same path that was
    // made to fail.
    EXPECT_EQ(contents(), saved);
    sync();
    EXPECT_EQ(fileFlags("m1"), "");
    EXPECT_EQ(fileFlags("m2"), "");
}

TEST_F(NotificationService, TodaysTheatersKeepFifteenPerMovieAndNameTheFavourites) {
    // A place must be set before the first query, and the release date of today puts m1 inside the
    // release window.
    placeAt(34.05, -118.25);
    server_.serve(kTheatersScript, 200, notificationTheatersDocument(16, "m1", {"2026-06-15"}), "application/json");
    favorites_->addFavoriteTheater("t2");
    favorites_->addFavoriteTheater("t16");  // the sixteenth is not among the fifteen kept
    auto m1 = movie("m1", Store::None, 0.0);
    std::optional<std::string> message;
    MovieNotificationService::TheaterMap map;
    // The theater query holds up its caller until the answer is in, so it runs on a second thread
    // while this one turns the main loop.
    std::thread run([&] {
        map = service_->moviesToTheatersForToday();
        message = service_->inTheatersNotificationMessageForMovie(*m1);
    });
    ASSERT_TRUE(runMainLoopUntil([&] { return message.has_value(); }, 20));
    run.join();
    ASSERT_EQ(map["m1"].size(), 15u);
    // Two favourites show the movie, but t16 was cut off by the limit. One remains, and a single
    // favourite is called by its name.
    EXPECT_EQ(*message, "Title m1 is showing today at Theater 2.");
    size_t queries = 0;  // the favourite theaters' own lookups carry a theater id
    for (const auto& request : server_.requests())
        if (request.path == kTheatersScript && !request.params.count("theatre_id")) ++queries;
    EXPECT_EQ(queries, 1u);  // one query per run, shared by every movie

    // Two or more favourites are counted instead of named, and with none the text speaks only of
    // nearby.
    struct Case {
        std::vector<const char*> favourites;
        const char* text;
    } cases[] = {
        {{"t2", "t3"}, "Title m1 is showing today at 2 of your favorite theaters."},
        {{}, "Title m1 is showing nearby today."},
    };
    for (const Case& c : cases) {
        // Removes all the favourites a previous step may have left, t16 included, so each case
        // starts from none.
        for (const char* uid : {"t2", "t3", "t16"}) favorites_->removeFavoriteTheater(uid);
        for (const char* uid : c.favourites) favorites_->addFavoriteTheater(uid);
        // Called directly on the main thread: the theaters are already known from the run above,
        // and only the favourites have changed.
        EXPECT_EQ(service_->inTheatersNotificationMessageForMovie(*m1), c.text);  // the run's map is kept
    }
}

TEST_F(NotificationService, AShowingOnAnotherDayLeavesAnEmptySet) {
    placeAt(34.05, -118.25);
    // The showing is on 16 June while the clock stands at the 15th, so the movie is in the answer
    // but has no theater today.
    server_.serve(kTheatersScript, 200, notificationTheatersDocument(3, "m1", {"2026-06-16"}), "application/json");
    MovieNotificationService::TheaterMap map;
    std::atomic<bool> done{false};
    std::thread run([&] {
        map = service_->moviesToTheatersForDate(NSDate::date());
        done = true;
    });
    ASSERT_TRUE(runMainLoopUntil([&] { return done.load(); }, 20));
    run.join();
    // Checked before the lookup below, because indexing a map inserts an empty set for a missing
    // key, and the test would then pass for the wrong reason.
    ASSERT_TRUE(map.contains("m1"));
    EXPECT_TRUE(map["m1"].empty());
}

TEST_F(NotificationService, AHeldTheaterAnswerTimesOutWithTheTimeoutException) {
    placeAt(34.05, -118.25);
    server_.get(kTheatersScript, [this](const httplib::Request&, httplib::Response& response) {
        // Holds the answer back until the test opens the gate, so the query cannot finish before
        // its timeout of 0.3 seconds.
        server_.gate().wait();
        response.set_content(notificationTheatersDocument(1, "m1", {"2026-06-15"}), "application/json");
    });
    service_->setTheaterQueryTimeout(0.3);
    std::optional<std::string> raised;
    std::atomic<bool> done{false};
    std::thread run([&] {
        // Caught inside the thread, as an exception that leaves a thread's function ends the whole
        // process.
        try {
            service_->theatersForDate(today());
        } catch (const NSException& exception) {
            raised = exception.name() + ": " + exception.reason();
        }
        done = true;
    });
    ASSERT_TRUE(runMainLoopUntil([&] { return done.load(); }, 10));
    run.join();
    // Opened only after the query has given up and its thread has ended, so the answer is certain
    // to be late. It also frees the handler that is still waiting in the server.
    server_.gate().open();
    EXPECT_EQ(raised, std::string("MovieNotificationTimeoutException: Unable to fetch theaters"));
    // The late answer finds nobody waiting and harms nothing.
    runMainLoopUntil([] { return false; }, 0.3);
}
