#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Foundation/NSError.h"
#include "Foundation/NSNotification.h"
#include "Foundation/NSObject.h"
#include "Foundation/Value.h"
#include "Theater.h"

class Movie;
class NSUbiquitousKeyValueStore;

// Keys of the cloud key-value store: each holds one whole dictionary, uid to whole seconds since 1970.
inline constexpr char kFavoriteMoviesKey[] = "favoriteMovies";
inline constexpr char kFavoriteTheatersKey[] = "favoriteTheaters";
inline constexpr char kRecentlyRemovedMoviesKey[] = "recentlyRemovedMovies";
inline constexpr char kRecentlyRemovedTheatersKey[] = "recentlyRemovedTheaters";

// What a favourites screen is told: the whole current list, newest first.
template <class T>
using FavoriteChangeListener = std::function<void(const std::vector<std::shared_ptr<T>>& favorites)>;

// The user's favourite movies and theaters, mirrored whole into the cloud key-value store so that
// every instance signed into the same account shows the same favourites. Beside the favourites it keeps
// removal records (the time a uid stopped being a favourite), so a removal on one device wins over an
// older favourite still held by another; records older than 31 days are purged at start. The store is
// the only place favourites persist: the dictionaries are rebuilt from it at every start.
//
// Merge rules: for each uid the latest change wins, whatever order the changes arrive in. Of two
// favourites (or two removal records) of one uid the later time stays; between a favourite and a
// removal record, the later stays and the other is dropped (an equal time: the removal). So no uid is
// ever both a favourite and a removal record, a removal made on another device wins over an older
// favourite, and an older removal arriving late (from a device that was offline) cannot drop a
// favourite added again since. Both sides keep the same winner, so two devices come to agree and stop
// rewriting the store after each other. A change made here is always later than the one it undoes,
// even within the same second (its time is moved a second past the other's): a removal followed at
// once by an add must not tie with its own removal on another device.
//
// Threads: every member is safe from any thread. One lock guards the four dictionaries (no operation
// waits for anything else while holding it: store writes are in memory, synchronize and the fetches
// of the lists happen after it is released); the recorded account token and the listener lists have
// locks of their own, and listeners are called from a copy of their list. Lists are built and listeners
// called on the high-priority global queue, never on the caller's thread. Times are 64-bit seconds
// since 1970 on NSDate's clock.
class FavoritesKVSManager : public NSObject {
public:
    static constexpr double kRecentlyRemovedLifetime = 2678400;  // 31 days
    // uid to whole seconds since 1970.
    using Times = std::map<std::string, int64_t, std::less<>>;
    template <class T>
    using ListenerHandle = std::shared_ptr<const FavoriteChangeListener<T>>;

    // The manager of the process, over the default store: made once, from any thread, and never
    // destroyed. Making it installs the model's favourite lookups (MovieFavorites.h).
    static std::shared_ptr<FavoritesKVSManager> sharedInstance();
    // Points the model's favourite lookups at the shared manager (making it if need be), as making
    // it does: for whoever installed lookups of their own and wants the store's back.
    static void installFavoriteLookups();
    // A manager of its own over the given store, started as the shared one is (a second device in
    // tests, or a tool). It installs no lookups and stops observing when destroyed.
    static std::shared_ptr<FavoritesKVSManager> makeWithStore(std::shared_ptr<NSUbiquitousKeyValueStore> store);

    // --- Favourites. An empty uid is ignored. ---
    // Each answers whether the change reached the store's file (true when there was nothing to write);
    // on false the error says why, the change stays here and the next write retries it. A uid holding a
    // character XML forbids (NSString::characterXMLForbids) is refused by add, which keeps nothing;
    // remove drops such a uid (a store from an older build may hold one) without a record of the removal.
    bool addFavoriteMovie(std::string_view uid, NSError* error = nullptr);
    bool removeFavoriteMovie(std::string_view uid, NSError* error = nullptr);
    bool addFavoriteTheater(std::string_view uid, NSError* error = nullptr);
    bool removeFavoriteTheater(std::string_view uid, NSError* error = nullptr) {
        return removeFavoriteTheater_notify(uid, true, error);
    }
    bool removeFavoriteTheater_notify(std::string_view uid, bool notify, NSError* error = nullptr);
    bool isMovieAFavorite(std::string_view uid) const;
    bool isTheaterAFavorite(std::string_view uid) const;

    // Returns at once; the completion gets the list, newest first, on the high-priority global queue.
    // Movies are resolved through CacheManager::getMovieForId (no two equal movies), theaters through
    // getTheatersForId (every theater of each answer); uids that cannot be had are left out.
    void getFavoriteMovies(std::function<void(std::vector<std::shared_ptr<Movie>>)> completion);
    void getFavoriteTheaters(std::function<void(Theaters)> completion);

    // Registering keeps the listener; removing takes the handle registration answered.
    ListenerHandle<Movie> addFavoriteMovieChangeListener(FavoriteChangeListener<Movie> listener);
    void removeFavoriteMovieChangeListener(const ListenerHandle<Movie>& listener);
    ListenerHandle<Theater> addFavoriteTheaterChangeListener(FavoriteChangeListener<Theater> listener);
    void removeFavoriteTheaterChangeListener(const ListenerHandle<Theater>& listener);

    // --- Copies of the state, taken under the lock ---
    Times favoriteMovies() const;
    Times favoriteTheaters() const;
    Times recentlyRemovedMovies() const;
    Times recentlyRemovedTheaters() const;
    // The keyed archive of the account token seen at start or at the last external change.
    std::optional<Value::Data> currentICloudUser() const;
    const std::shared_ptr<NSUbiquitousKeyValueStore>& keyStore() const { return keyStore_; }

    // --- The steps, as the notification handlers and start-up run them ---
    // Merges the store's four keys into the dictionaries: removal records, then favourites.
    void addInKVSData();
    // Each merges one store value (a dictionary of uid to time) by the rules above; false, with a
    // console line, for a value that is not a dictionary; entries whose time is not a number are
    // skipped. Answers whether a local dictionary (favourites or records) changed.
    bool addRecentlyRemovedMovies(const Value& value);
    bool addRecentlyRemovedTheaters(const Value& value);
    bool addFavoriteMovies(const Value& value);
    bool addFavoriteTheaters(const Value& value);
    // The store's merge of the four keys (its merge handler): this instance's values with another
    // copy's, by the rules above, so a write never drops what another instance wrote meanwhile. A
    // removal record of the other copy older than 31 days that this side lacks is left out (purged
    // here). Pure: `now` is seconds since 1970.
    static ValueDictionary mergeStoredValues(const ValueDictionary& local, const ValueDictionary& other, double now);
    // After a remote change: merge, write all four keys back, notify.
    void mergeICloudChanges();
    // Writes both favourite dictionaries and synchronizes.
    void syncFavoritesWithKVS();
    // Drops removal records older than 31 days (start-up).
    void purgeRecentlyRemovedItems();
    std::vector<std::shared_ptr<Movie>> deserializeMovies(const std::vector<std::string>& uids);
    Theaters deserializeTheaters(const std::vector<std::string>& uids);
    void notifyMovieFarvoriteListeners();
    void notifyTheaterFarvoriteListeners();
    // The store's external-change notification: an account change found here empties the local
    // dictionaries first; then the full merge.
    void updateKVStoreItems(const NSNotification& notification);
    // The identity-change notification: with an account recorded, empties the dictionaries; then merges.
    void iCloudAccountAvailabilityChanged(const NSNotification& notification);

    explicit FavoritesKVSManager(std::shared_ptr<NSUbiquitousKeyValueStore> store);
    ~FavoritesKVSManager() override;

private:
    struct Kind;
    static const Kind kMovies;
    static const Kind kTheaters;

    static void installLookupsOf(const std::weak_ptr<FavoritesKVSManager>& manager);
    void start();
    bool add(const Kind& kind, std::string_view uid, NSError* error);
    bool remove(const Kind& kind, std::string_view uid, bool notify, NSError* error);
    bool mergeRemovals(const Kind& kind, const Value& value);
    bool mergeFavorites(const Kind& kind, const Value& value);
    // The rules on one kind's dictionaries; a console line for a favourite not taken when notMigrating is given.
    static bool mergeRemovalsInto(Times& favorites, Times& removed, const ValueDictionary& stored);
    static bool mergeFavoritesInto(Times& favorites, Times& removed, const ValueDictionary& stored, const char* notMigrating);
    void purge(const Kind& kind);
    // uids newest first, by the stored times.
    std::vector<std::string> uidsNewestFirst(const Kind& kind) const;
    void writeLocked(const char* key, const Times& times);
    bool synchronizeStore(NSError* error = nullptr);
    void clearAll();
    void notify(const Kind& kind);

    const std::shared_ptr<NSUbiquitousKeyValueStore> keyStore_;

    mutable std::mutex mutex_;  // the four dictionaries
    Times favoriteMovies_;
    Times favoriteTheaters_;
    Times recentlyRemovedMovies_;
    Times recentlyRemovedTheaters_;

    mutable std::mutex tokenMutex_;
    std::optional<Value::Data> currentICloudUser_;

    mutable std::mutex listenersMutex_;
    // Each change's list is fetched on its own, so fetches may finish out of order. Every change is
    // numbered when it is announced, and the lists reach the listeners in that order (one waits for
    // those before it), so the listeners always end on the newest list and still hear every change.
    struct OrderedDeliveries {
        uint64_t issued = 0;
        uint64_t next = 1;
        std::map<uint64_t, std::function<void()>> waiting;
    };
    std::pair<uint64_t, std::vector<std::string>> issueNotice(OrderedDeliveries& deliveries, const Kind& kind);
    void deliverInOrder(OrderedDeliveries& deliveries, uint64_t notice, std::function<void()> delivery);
    OrderedDeliveries movieDeliveries_, theaterDeliveries_;
    std::mutex deliveryMutex_;
    std::vector<ListenerHandle<Movie>> movieChangeListeners_;
    std::vector<ListenerHandle<Theater>> theaterChangeListeners_;
};
