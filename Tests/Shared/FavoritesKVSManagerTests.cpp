#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "CacheManager.h"
#include "FavoritesKVSManager.h"
#include "Foundation/NSPropertyListSerialization.h"
#include "Foundation/NSUbiquitousKeyValueStore.h"
#include "Foundation/NSUbiquitySettings.h"
#include "Movie.h"
#include "Support/RunLoopTestSupport.h"
#include "Support/TemporaryDirectory.h"
#include "Theater.h"
#include "WebServicesAdaptor.h"

namespace {

using Times = FavoritesKVSManager::Times;
constexpr double kWait = 5;

// Favourites on "devices" sharing one cloud folder, on a clock the test moves (seconds since 1970).
class Favorites : public ::testing::Test {
protected:
    void SetUp() override {
        NSDate::setClock([this] { return NSDate::dateWithTimeIntervalSince1970(now_.load()).timeIntervalSinceReferenceDate(); });
        // Movies and theaters not put in the caches cannot be had.
        WebServicesAdaptor::instance()->setRootUrl("http://127.0.0.1:1");
        CacheManager::instance()->clearMemoryCaches();
    }
    void TearDown() override {
        // Lists still being made hold their manager: wait until every one has let go, so no work of
        // this test outlives it.
        std::vector<std::weak_ptr<FavoritesKVSManager>> released(devices_.begin(), devices_.end());
        devices_.clear();
        EXPECT_TRUE(runMainLoopUntil([&] {
            return std::all_of(released.begin(), released.end(), [](const auto& d) { return d.expired(); });
        }, 20));
        CacheManager::instance()->clearMemoryCaches();
        NSDate::setClock(nullptr);
    }
    std::shared_ptr<FavoritesKVSManager> device() {
        devices_.push_back(FavoritesKVSManager::makeWithStore(NSUbiquitousKeyValueStore::storeWithDirectory(cloud_)));
        return devices_.back();
    }
    Value stored(const char* key) {
        auto plist = NSPropertyListSerialization::propertyListWithContentsOfFile(cloud_ + "/" +
                                                                                  NSUbiquitousKeyValueStore::kFileName);
        return plist ? (*plist)[key] : Value();
    }
    static std::shared_ptr<Movie> cachedMovie(const std::string& uid, const std::string& key) {
        auto movie = std::make_shared<Movie>();
        movie->setUid(uid);
        CacheManager::instance()->movieCache().setObject_forKey(movie, key);
        return movie;
    }

    std::atomic<double> now_{1781550000};
    TemporaryDirectory directory_;
    std::vector<std::shared_ptr<FavoritesKVSManager>> devices_;
    const std::string cloud_ = directory_.pathFor("cloud/alice");
};

// Counts listener calls and keeps the last list.
template <class T>
struct Heard {
    std::mutex mutex;
    int calls = 0;
    std::vector<std::string> last;
    FavoriteChangeListener<T> listener() {
        return [this](const std::vector<std::shared_ptr<T>>& favorites) {
            std::lock_guard lock(mutex);
            ++calls;
            last.clear();
            for (const auto& f : favorites) last.push_back(uidOf(*f));
        };
    }
    int count() {
        std::lock_guard lock(mutex);
        return calls;
    }
    std::vector<std::string> lastList() {
        std::lock_guard lock(mutex);
        return last;
    }
    static std::string uidOf(const Movie& m) { return m.uid().value_or(""); }
    static std::string uidOf(const Theater& t) { return t.uid(); }
};

}  // namespace

TEST_F(Favorites, AddingAndRemovingWriteTheStoreAndTellTheListeners) {
    auto phone = device();
    Heard<Movie> heard;
    auto handle = phone->addFavoriteMovieChangeListener(heard.listener());
    for (const char* uid : {"a", "b"}) cachedMovie(uid, uid);

    phone->addFavoriteMovie("a");
    now_ = now_ + 10;
    phone->addFavoriteMovie("b");
    EXPECT_TRUE(phone->isMovieAFavorite("a"));
    EXPECT_EQ(stored(kFavoriteMoviesKey), Value::dictionary({{"a", 1781550000}, {"b", 1781550010}}));
    // Newest first. The two changes' lists are fetched apart but reach the listeners in the order of
    // the changes, so the last one heard is the newest.
    ASSERT_TRUE(runMainLoopUntil([&] { return heard.count() == 2; }, kWait));
    EXPECT_EQ(heard.lastList(), (std::vector<std::string>{"b", "a"}));
    const int afterTwo = heard.count();

    // Adding a favourite again writes nothing and tells nobody.
    now_ = now_ + 10;
    phone->addFavoriteMovie("a");
    phone->addFavoriteMovie("");
    runMainLoopUntil([] { return false; }, 0.2);
    EXPECT_EQ(heard.count(), afterTwo);
    EXPECT_EQ(phone->favoriteMovies().at("a"), 1781550000);

    // Removing something that is no favourite still records the removal and tells the listeners.
    phone->removeFavoriteMovie("z");
    phone->removeFavoriteMovie("");
    ASSERT_TRUE(runMainLoopUntil([&] { return heard.count() == afterTwo + 1; }, kWait));
    EXPECT_EQ(stored(kRecentlyRemovedMoviesKey), Value::dictionary({{"z", 1781550020}}));

    // A removal keeps the time of the first one; adding again drops the record and writes both keys.
    phone->removeFavoriteMovie("a");
    now_ = now_ + 10;
    phone->removeFavoriteMovie("a");
    EXPECT_EQ(phone->recentlyRemovedMovies().at("a"), 1781550020);
    phone->addFavoriteMovie("a");
    EXPECT_EQ(stored(kRecentlyRemovedMoviesKey), Value::dictionary({{"z", 1781550020}}));
    EXPECT_EQ(stored(kFavoriteMoviesKey), Value::dictionary({{"a", 1781550030}, {"b", 1781550010}}));

    // Theater removals may stay silent.
    Heard<Theater> theaters;
    auto theaterHandle = phone->addFavoriteTheaterChangeListener(theaters.listener());
    phone->addFavoriteTheater("t");
    ASSERT_TRUE(runMainLoopUntil([&] { return theaters.count() == 1; }, kWait));
    phone->removeFavoriteTheater_notify("t", false);
    runMainLoopUntil([] { return false; }, 0.2);
    EXPECT_EQ(theaters.count(), 1);
    EXPECT_FALSE(phone->isTheaterAFavorite("t"));

    phone->removeFavoriteMovieChangeListener(handle);
    phone->removeFavoriteTheaterChangeListener(theaterHandle);
    const int before = heard.count();
    phone->addFavoriteMovie("c");
    runMainLoopUntil([] { return false; }, 0.2);
    EXPECT_EQ(heard.count(), before);
}

// Lists are fetched apart for each change and may finish out of order; the listeners still hear
// them in the order of the changes, so they never end on an older list.
TEST_F(Favorites, ListenersHearTheChangesInOrder) {
    auto phone = device();
    std::mutex mutex;
    std::vector<size_t> sizes;
    auto handle = phone->addFavoriteMovieChangeListener([&](const std::vector<std::shared_ptr<Movie>>& movies) {
        std::lock_guard lock(mutex);
        sizes.push_back(movies.size());
    });
    constexpr size_t kCount = 24;
    for (size_t i = 0; i < kCount; ++i) {
        const std::string uid = "m" + std::to_string(i);
        cachedMovie(uid, uid);
        phone->addFavoriteMovie(uid);
    }
    ASSERT_TRUE(runMainLoopUntil([&] {
        std::lock_guard lock(mutex);
        return sizes.size() == kCount;
    }, kWait));
    std::lock_guard lock(mutex);
    for (size_t i = 0; i < kCount; ++i) EXPECT_GE(sizes[i], i + 1) << "list " << i;
    EXPECT_TRUE(std::is_sorted(sizes.begin(), sizes.end()));
    EXPECT_EQ(sizes.back(), kCount);
    phone->removeFavoriteMovieChangeListener(handle);
}

TEST_F(Favorites, MergeRules) {
    auto phone = device();
    // Local state: a removal record for "gone" at 1000 and a favourite "kept" at 700.
    now_ = 1000;
    phone->removeFavoriteMovie("gone");
    now_ = 700;
    phone->addFavoriteMovie("kept");

    struct Case {
        const char* what;
        bool removals;  // merged as removal records, else as favourites
        Value stored;
        bool changed;
        Times favorites;
        Times removed;
    } cases[] = {
        {"an equal time is not migrated", false, Value::dictionary({{"gone", 1000}}), false, {{"kept", 700}}, {{"gone", 1000}}},
        {"a later time is taken", false, Value::dictionary({{"gone", 1001.5}}), true, {{"gone", 1001}, {"kept", 700}}, {}},
        {"a later add of a local favourite is taken, so two devices agree", false, Value::dictionary({{"kept", 900}}), true,
         {{"gone", 1001}, {"kept", 900}}, {}},
        {"an earlier one is not", false, Value::dictionary({{"kept", 650}}), false, {{"gone", 1001}, {"kept", 900}}, {}},
        {"times that are no numbers are skipped", false, Value::dictionary({{"new", "soon"}, {"other", true}, {"n", 5}}), true,
         {{"gone", 1001}, {"kept", 900}, {"n", 5}}, {}},
        {"a value that is no dictionary changes nothing", false, Value::array({1, 2}), false,
         {{"gone", 1001}, {"kept", 900}, {"n", 5}}, {}},
        {"a removal older than the favourite is dropped", true, Value::dictionary({{"kept", 899}}), false,
         {{"gone", 1001}, {"kept", 900}, {"n", 5}}, {}},
        {"one as old drops the favourite", true, Value::dictionary({{"kept", 900}, {"n", 7}}), true, {{"gone", 1001}},
         {{"kept", 900}, {"n", 7}}},
        {"of two removals the later stays", true, Value::dictionary({{"kept", 950}, {"n", 6}}), true, {{"gone", 1001}},
         {{"kept", 950}, {"n", 7}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.removals ? phone->addRecentlyRemovedMovies(c.stored) : phone->addFavoriteMovies(c.stored), c.changed) << c.what;
        EXPECT_EQ(phone->favoriteMovies(), c.favorites) << c.what;
        EXPECT_EQ(phone->recentlyRemovedMovies(), c.removed) << c.what;
    }
    // Theater records alike: new ones are copied; of two records of one uid the later stays.
    now_ = 2000;
    phone->removeFavoriteTheater("t1");
    phone->removeFavoriteTheater("t3");
    EXPECT_TRUE(phone->addRecentlyRemovedTheaters(Value::dictionary({{"t1", 5}, {"t2", 6}, {"t3", 2500}})));
    EXPECT_EQ(phone->recentlyRemovedTheaters(), (Times{{"t1", 2000}, {"t2", 6}, {"t3", 2500}}));
    EXPECT_FALSE(phone->addRecentlyRemovedTheaters(Value("no dictionary")));
}

// The store's merge of the four keys when two devices write at once: nothing either side added is
// lost, and the latest change of each uid wins as in the merge of a remote change.
TEST(FavoritesStoreMerge, KeepsBothSidesChangesAndTheLatestChangeOfEachUid) {
    const int64_t now = 1781550000;
    const int64_t t = now - 100;  // recent: no removal record here is old enough to be purged
    const auto v = [](std::initializer_list<std::pair<std::string, Value>> entries) { return Value::dictionary(entries); };
    struct Case {
        const char* what;
        Value local, other, merged;
        bool eitherWay = true;  // the same values whichever side writes
    } cases[] = {
        {"adds on both sides are all kept", v({{kFavoriteMoviesKey, v({{"a", t + 10}})}}),
         v({{kFavoriteMoviesKey, v({{"b", t + 20}})}, {kFavoriteTheatersKey, v({{"t", t + 5}})}}),
         v({{kFavoriteMoviesKey, v({{"a", t + 10}, {"b", t + 20}})}, {kFavoriteTheatersKey, v({{"t", t + 5}})}})},
        {"a later removal there drops the favourite here", v({{kFavoriteMoviesKey, v({{"a", t + 10}})}}),
         v({{kRecentlyRemovedMoviesKey, v({{"a", t + 15}})}}),
         v({{kFavoriteMoviesKey, v({})}, {kRecentlyRemovedMoviesKey, v({{"a", t + 15}})}})},
        {"a favourite added here after the removal there stays", v({{kFavoriteMoviesKey, v({{"a", t + 20}})}}),
         v({{kRecentlyRemovedMoviesKey, v({{"a", t + 15}})}, {kFavoriteMoviesKey, v({})}}),
         v({{kFavoriteMoviesKey, v({{"a", t + 20}})}, {kRecentlyRemovedMoviesKey, v({})}})},
        {"a removal here wins over an older favourite there",
         v({{kRecentlyRemovedTheatersKey, v({{"t", t + 15}})}, {kFavoriteTheatersKey, v({})}}),
         v({{kFavoriteTheatersKey, v({{"t", t + 10}, {"u", t + 11}})}}),
         v({{kFavoriteTheatersKey, v({{"u", t + 11}})}, {kRecentlyRemovedTheatersKey, v({{"t", t + 15}})}})},
        {"an equal time goes to the removal", v({{kFavoriteMoviesKey, v({{"a", t + 15}})}}),
         v({{kRecentlyRemovedMoviesKey, v({{"a", t + 15}})}}),
         v({{kFavoriteMoviesKey, v({})}, {kRecentlyRemovedMoviesKey, v({{"a", t + 15}})}})},
        {"a record purged here stays purged, a recent one is taken",
         v({{kRecentlyRemovedMoviesKey, v({{"kept", now - 2678500}})}}),
         v({{kRecentlyRemovedMoviesKey, v({{"kept", now - 2678500}, {"old", now - 2678401}, {"new", now - 5}})}}),
         v({{kRecentlyRemovedMoviesKey, v({{"kept", now - 2678500}, {"new", now - 5}})}}), false},
        {"a value that is no dictionary stays unless this side has one to put there",
         v({{kFavoriteMoviesKey, v({{"a", 1}})}}),
         v({{kFavoriteMoviesKey, Value("junk")}, {kFavoriteTheatersKey, Value::array({1})}, {kRecentlyRemovedTheatersKey, v({{"x", "soon"}})}}),
         v({{kFavoriteMoviesKey, v({{"a", 1}})}, {kFavoriteTheatersKey, Value::array({1})}, {kRecentlyRemovedTheatersKey, v({})}}),
         false},
        {"keys neither side holds stay absent", v({}), v({}), v({})},
    };
    for (const Case& c : cases) {
        const auto merge = [&](const Value& local, const Value& other) {
            return Value(FavoritesKVSManager::mergeStoredValues(*local.asDictionary(), *other.asDictionary(), now));
        };
        EXPECT_EQ(merge(c.local, c.other).description(), c.merged.description()) << c.what;
        if (c.eitherWay) {
            EXPECT_EQ(merge(c.other, c.local).description(), c.merged.description()) << c.what << " (merged the other way)";
        }
    }
}

// Two devices change favourites at once, neither having seen the other's change: the second write
// merges over the first instead of replacing it, and both devices end with every change.
TEST_F(Favorites, TwoDevicesWritingAtOnceLoseNoChange) {
    auto phone = device();
    auto tablet = device();
    now_ = 1000;
    phone->addFavoriteTheater("t-phone");
    tablet->addFavoriteTheater("t-tablet");  // may not have heard the phone's add yet
    phone->addFavoriteMovie("m-phone");
    tablet->removeFavoriteMovie("m-gone");
    EXPECT_EQ(stored(kFavoriteTheatersKey), Value::dictionary({{"t-phone", 1000}, {"t-tablet", 1000}}));
    EXPECT_EQ(stored(kFavoriteMoviesKey), Value::dictionary({{"m-phone", 1000}}));
    EXPECT_EQ(stored(kRecentlyRemovedMoviesKey), Value::dictionary({{"m-gone", 1000}}));
    ASSERT_TRUE(runMainLoopUntil([&] {
        return phone->favoriteTheaters().size() == 2 && tablet->favoriteTheaters().size() == 2 &&
               tablet->isMovieAFavorite("m-phone");
    }, kWait));
}

TEST_F(Favorites, TwoDevicesAgreeAndARemovalWinsOverAnOlderFavourite) {
    auto phone = device();
    auto tablet = device();

    now_ = 1000;
    phone->addFavoriteMovie("a");
    phone->addFavoriteMovie("b");
    ASSERT_TRUE(runMainLoopUntil([&] { return tablet->isMovieAFavorite("a") && tablet->isMovieAFavorite("b"); }, kWait));

    // The tablet removes "a": at the phone's full merge the record wins over its favourite.
    now_ = 2000;
    tablet->removeFavoriteMovie("a");
    ASSERT_TRUE(runMainLoopUntil([&] { return !phone->isMovieAFavorite("a"); }, kWait));
    EXPECT_EQ(phone->recentlyRemovedMovies().at("a"), 2000);

    // Added again later on the phone: the newer favourite wins on the tablet and the record goes.
    now_ = 3000;
    phone->addFavoriteMovie("a");
    ASSERT_TRUE(runMainLoopUntil([&] { return tablet->isMovieAFavorite("a"); }, kWait));
    ASSERT_TRUE(runMainLoopUntil([&] { return tablet->recentlyRemovedMovies().empty(); }, kWait));

    // Both add different movies at once: neither is lost.
    now_ = 4000;
    phone->addFavoriteMovie("p");
    tablet->addFavoriteMovie("t");
    ASSERT_TRUE(runMainLoopUntil(
        [&] { return phone->favoriteMovies() == tablet->favoriteMovies() && phone->favoriteMovies().size() == 4; }, kWait));
    EXPECT_EQ(stored(kFavoriteMoviesKey).count(), 4u);
}

// An old removal that reaches a device late (written again by a device that was offline) does not
// drop a favourite added again since; nor does a removal made in the same second as the add.
TEST_F(Favorites, TheLatestChangeWinsWhenAnOlderOneArrivesLater) {
    auto phone = device();
    auto tablet = device();
    const auto storedFavorite = [&](const char* uid) {
        const Value favorites = stored(kFavoriteMoviesKey);
        return favorites[uid].isInteger();
    };
    // A favourite on both devices and in the store, with no removal record left anywhere.
    const auto settled = [&](const char* uid) {
        const Value removals = stored(kRecentlyRemovedMoviesKey);
        return phone->isMovieAFavorite(uid) && tablet->isMovieAFavorite(uid) && storedFavorite(uid) && removals[uid].isNull() &&
               tablet->recentlyRemovedMovies().empty();
    };

    now_ = 1000;
    phone->addFavoriteMovie("a");
    ASSERT_TRUE(runMainLoopUntil([&] { return tablet->isMovieAFavorite("a"); }, kWait));
    now_ = 2000;
    tablet->removeFavoriteMovie("a");
    ASSERT_TRUE(runMainLoopUntil([&] { return !phone->isMovieAFavorite("a"); }, kWait));
    now_ = 3000;
    phone->addFavoriteMovie("a");
    ASSERT_TRUE(runMainLoopUntil([&] { return settled("a"); }, kWait));

    // A device that heard the removal but not the add writes what it holds.
    auto offline = NSUbiquitousKeyValueStore::storeWithDirectory(cloud_);
    offline->setObject_forKey(Value::dictionary({{"a", 2000}}), kRecentlyRemovedMoviesKey);
    offline->setObject_forKey(Value::dictionary({}), kFavoriteMoviesKey);
    ASSERT_TRUE(offline->synchronize());
    ASSERT_TRUE(runMainLoopUntil([&] { return storedFavorite("a"); }, kWait)) << "the add was lost";
    ASSERT_TRUE(runMainLoopUntil([&] { return settled("a"); }, kWait));
    EXPECT_EQ(phone->favoriteMovies().at("a"), 3000);

    // Removed and added again within one second: the add still comes after the removal everywhere.
    now_ = 4000;
    phone->removeFavoriteMovie("a");
    ASSERT_TRUE(runMainLoopUntil([&] { return !tablet->isMovieAFavorite("a"); }, kWait));
    phone->addFavoriteMovie("a");
    ASSERT_TRUE(runMainLoopUntil([&] { return settled("a"); }, kWait));
    EXPECT_EQ(tablet->favoriteMovies().at("a"), 4001);
}

TEST_F(Favorites, StartUpReadsTheStoreAndPurgesRecordsOlderThanThirtyOneDays) {
    {
        auto writer = NSUbiquitousKeyValueStore::storeWithDirectory(cloud_);
        const int64_t now = 1781550000;
        writer->setObject_forKey(Value::dictionary({{"exactly", now - 2678400}, {"older", now - 2678401}}),
                                 kRecentlyRemovedMoviesKey);
        writer->setObject_forKey(Value::dictionary({{"m", now - 5}, {"exactly", now - 2678400 - 1}}), kFavoriteMoviesKey);
        writer->setObject_forKey(Value("not a dictionary"), kFavoriteTheatersKey);
        ASSERT_TRUE(writer->synchronize());
    }
    auto phone = device();
    EXPECT_EQ(phone->recentlyRemovedMovies(), (Times{{"exactly", 1781550000 - 2678400}}));
    EXPECT_EQ(phone->favoriteMovies(), (Times{{"m", 1781550000 - 5}}));
    EXPECT_TRUE(phone->favoriteTheaters().empty());
    EXPECT_EQ(stored(kRecentlyRemovedMoviesKey), Value::dictionary({{"exactly", 1781550000 - 2678400}}));
}

TEST_F(Favorites, ListsAreNewestFirstAndLeaveOutWhatCannotBeHad) {
    auto phone = device();
    // Two uids answering the same movie; one uid answering nothing.
    auto shared = cachedMovie("same", "x");
    CacheManager::instance()->movieCache().setObject_forKey(shared, "y");
    for (const char* uid : {"x", "missing", "y"}) {
        phone->addFavoriteMovie(uid);
        now_ = now_ + 1;
    }
    std::vector<std::shared_ptr<Movie>> movies;
    std::atomic<bool> listed{false};
    phone->getFavoriteMovies([&](std::vector<std::shared_ptr<Movie>> list) {
        movies = std::move(list);
        listed = true;
    });
    ASSERT_TRUE(runMainLoopUntil([&] { return listed.load(); }, 20));
    ASSERT_EQ(movies.size(), 1u);  // no two equal movies
    EXPECT_EQ(movies[0], shared);
}
