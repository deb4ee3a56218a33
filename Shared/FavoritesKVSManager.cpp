/*
 * Keeps favourite movies and theaters as maps from uid to time of adding, beside maps of recent
 * removals, in memory and in an iCloud key-value store. A local change edits the maps under
 * mutex_, writes them to the store, synchronizes and notifies; a remote change is merged in by
 * time, removals first, then written back and announced. Announcing fetches the objects on a
 * global queue and hands the lists to the listeners in the order of the notices. deliveryMutex_ is
 * taken before mutex_ and listenersMutex_, so nothing may notify while holding either.
 */
#include "FavoritesKVSManager.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "CacheManager.h"
#include "Dispatch/Dispatch.h"
#include "Foundation/NSDate.h"
#include "Foundation/NSFileManager.h"
#include "Foundation/NSKeyedArchiver.h"
#include "Foundation/NSKeyedUnarchiver.h"
#include "Foundation/NSLog.h"
#include "Foundation/NSNotificationCenter.h"
#include "Foundation/NSPropertyListSerialization.h"
#include "Foundation/NSString.h"
#include "Foundation/NSUbiquitousKeyValueStore.h"
#include "Foundation/NSUbiquitySettings.h"
#include "Movie.h"
#include "MovieFavorites.h"
#include "Utilities/QVDevicePredicates.h"

// Everything that differs between the movie and the theater halves.
struct FavoritesKVSManager::Kind {
    // Pointers to members, not to maps, so the two constant tables serve any instance and add,
    // remove, merge and purge are written once. The maps are reached as this->*kind.favorites with
    // mutex_ held.
    Times FavoritesKVSManager::*favorites;
    Times FavoritesKVSManager::*removed;
    const char* favoritesKey;
    const char* removedKey;
    const char* removalsNotADictionary;
    const char* removalsUpdated;
    const char* favoritesNotADictionary;
    const char* notMigrating;
    const char* favoritesUpdated;
    const char* purged;
    bool movies;
};

const FavoritesKVSManager::Kind FavoritesKVSManager::kMovies = {
    &FavoritesKVSManager::favoriteMovies_,
    &FavoritesKVSManager::recentlyRemovedMovies_,
    kFavoriteMoviesKey,
    kRecentlyRemovedMoviesKey,
    "addRecentlyRemovedMovies didn't get a dictionary. Returning.",
    "Recently removed movies updated to %@",
    "addFavoriteMovies didn't get a dictionary. Returning.",
    "Not migrating movie %@ because it was recently deleted on a different client.",
    "Updated favorite movies to %@",
    "Removed from recently removed movie reference %@",
    true,
};

const FavoritesKVSManager::Kind FavoritesKVSManager::kTheaters = {
    &FavoritesKVSManager::favoriteTheaters_,
    &FavoritesKVSManager::recentlyRemovedTheaters_,
    kFavoriteTheatersKey,
    kRecentlyRemovedTheatersKey,
    "addRecentlyRemovedTheaters didn't get a dictionary. Returning.",
    "Recently removed theaters updated to %@",
    "addFavoriteTheaters didn't get a dictionary. Returning.",
    "Not migrating theater %@ because it was recently deleted on a different client.",
    "Updated favorite theaters to %@",
    "Removed from recently removed theater reference %@",
    false,
};

namespace {

// The current time as stored: whole seconds since 1970, truncated toward zero.
int64_t now1970() { return static_cast<int64_t>(std::trunc(NSDate::date().timeIntervalSince1970())); }

// A stored time: an integer or a finite real (truncated); anything else is not a time.
std::optional<int64_t> timeOf(const Value& value) {
    if (value.isInteger()) return value.integerValue();
    // The limit lies just under 2^63, about 9.22e18, because casting a larger double to int64_t is
    // undefined. 1700000000.9 becomes 1700000000; a NaN, an infinity or 1e19 gives no time, and
    // the merges then skip that entry.
    if (value.isReal() && std::isfinite(value.doubleValue()) && std::fabs(value.doubleValue()) < 9.2e18)
        return static_cast<int64_t>(std::trunc(value.doubleValue()));
    return std::nullopt;
}

Value dictionaryOf(const FavoritesKVSManager::Times& times) {
    ValueDictionary dictionary;
    dictionary.reserve(times.size());
    for (const auto& [uid, time] : times) dictionary.appendSorted(uid, time);
    return Value(std::move(dictionary));
}

std::string describe(const FavoritesKVSManager::Times& times) { return dictionaryOf(times).description(); }

}  // namespace

std::shared_ptr<FavoritesKVSManager> FavoritesKVSManager::sharedInstance() {
    static dispatch_once_t once;
    static std::shared_ptr<FavoritesKVSManager>* instance = nullptr;
    // makeWithStore runs start() inside the once block, so nothing it calls may ask for
    // sharedInstance(): a nested dispatch_once on the same token would wait for itself. The
    // pointer is never deleted, so this reference keeps the manager alive until the process ends.
    dispatch_once(&once, [] {
        instance = new std::shared_ptr<FavoritesKVSManager>(makeWithStore(NSUbiquitousKeyValueStore::defaultStore()));
        installLookupsOf(*instance);
    });
    return *instance;
}

void FavoritesKVSManager::installFavoriteLookups() { installLookupsOf(sharedInstance()); }

void FavoritesKVSManager::installLookupsOf(const std::weak_ptr<FavoritesKVSManager>& manager) {
    // The lookups hold the manager weakly and answer false once it is gone. They lock mutex_
    // through isMovieAFavorite and isTheaterAFavorite, so code holding mutex_ must not ask them.
    setFavoriteMovieLookup([manager](std::string_view uid) {
        auto strong = manager.lock();
        return strong && strong->isMovieAFavorite(uid);
    });
    setFavoriteTheaterLookup([manager](std::string_view uid) {
        auto strong = manager.lock();
        return strong && strong->isTheaterAFavorite(uid);
    });
}

std::shared_ptr<FavoritesKVSManager> FavoritesKVSManager::makeWithStore(std::shared_ptr<NSUbiquitousKeyValueStore> store) {
    auto manager = std::make_shared<FavoritesKVSManager>(std::move(store));
    // start() calls shared_from_this(), which works only once a shared_ptr owns the object, so it
    // cannot run in the constructor. A manager constructed directly has no observers, no merge
    // handler and empty maps until start() runs.
    manager->start();
    return manager;
}

FavoritesKVSManager::FavoritesKVSManager(std::shared_ptr<NSUbiquitousKeyValueStore> store) : keyStore_(std::move(store)) {}

FavoritesKVSManager::~FavoritesKVSManager() { NSNotificationCenter::defaultCenter()->removeObserver(this); }

void FavoritesKVSManager::start() {
    const Value token = NSFileManager::defaultManager()->ubiquityIdentityToken();
    if (!token.isNull()) {
        std::lock_guard lock(tokenMutex_);
        currentICloudUser_ = NSKeyedArchiver::archivedDataWithRootObject(token);
    }
    std::weak_ptr<FavoritesKVSManager> weak = std::static_pointer_cast<FavoritesKVSManager>(shared_from_this());
    auto center = NSNotificationCenter::defaultCenter();
    center->addObserver_selector_name_object(
        this,
        [weak](const NSNotification& notification) {
            if (auto manager = weak.lock()) manager->updateKVStoreItems(notification);
        },
        NSUbiquitousKeyValueStoreDidChangeExternallyNotification, keyStore_.get());
    center->addObserver_selector_name_object(
        this,
        [weak](const NSNotification& notification) {
            if (auto manager = weak.lock()) manager->iCloudAccountAvailabilityChanged(notification);
        },
        NSUbiquityIdentityDidChangeNotification, nullptr);
    // Two instances writing at once each merge over the other's write, so neither loses the other's changes.
    keyStore_->setMergeHandler({kFavoriteMoviesKey, kFavoriteTheatersKey, kRecentlyRemovedMoviesKey, kRecentlyRemovedTheatersKey},
                               [](const ValueDictionary& local, const ValueDictionary& other) {
                                   // Captures nothing and works on the two dictionaries alone, so
                                   // the store can run it without touching mutex_ or the manager's
                                   // maps. The keys go together because favourites are weighed
                                   // against removals of the same kind.
                                   return mergeStoredValues(local, other, NSDate::date().timeIntervalSince1970());
                               });
    synchronizeStore();
    addInKVSData();
    size_t movies = 0, theaters = 0;
    {
        std::lock_guard lock(mutex_);
        movies = favoriteMovies_.size();
        theaters = favoriteTheaters_.size();
    }
    NSLog("Intialized kvs with %lu movies %lu theaters.", movies, theaters);
    try {
        // Purged after the merge, so a record past its lifetime can still turn away an older
        // favourite read in the same pass. An exception is only logged, as the maps are already
        // loaded by then.
        purgeRecentlyRemovedItems();
    } catch (const std::exception& exception) {
        NSLog("Error purging recently removed items. %@", exception.what());
    }
}

// ---- Adding and removing ---------------------------------------------------------------------------

bool FavoritesKVSManager::addFavoriteMovie(std::string_view uid, NSError* error) { return add(kMovies, uid, error); }

bool FavoritesKVSManager::removeFavoriteMovie(std::string_view uid, NSError* error) {
    return remove(kMovies, uid, true, error);
}

bool FavoritesKVSManager::addFavoriteTheater(std::string_view uid, NSError* error) { return add(kTheaters, uid, error); }

bool FavoritesKVSManager::removeFavoriteTheater_notify(std::string_view uid, bool notify, NSError* error) {
    return remove(kTheaters, uid, notify, error);
}

// True means the favourite was added and the store synchronized, or there was nothing to do (an
// empty uid, or one already a favourite). False means the uid was refused or synchronizing failed;
// after a failed synchronize the favourite stays in memory and the listeners are still told.
bool FavoritesKVSManager::add(const Kind& kind, std::string_view uid, NSError* error) {
    if (uid.empty()) return true;
    // The store is an XML property list: a uid holding a character XML forbids would make every later
    // save of the favourites fail (or write a file no other reader takes). Refused before it is kept.
    if (const auto forbidden = NSString::characterXMLForbids(uid)) {
        const std::string why = "the uid \"" + NSString::showingCharactersXMLForbids(uid) + "\" holds " +
                                NSString::codePointName(*forbidden) + ", a character the favourites cannot keep";
        NSLog("Not adding a favourite: %@", why);
        if (error) {
            *error = NSError::errorWithDomain(NSCocoaErrorDomain, NSPropertyListSerialization::kWriteInvalidError,
                                              Value::dictionary({{NSError::NSLocalizedDescriptionKey, why}}));
        }
        return false;
    }
    {
        std::lock_guard lock(mutex_);
        Times& favorites = this->*kind.favorites;
        // An existing favourite keeps its time, so adding it again neither moves it up the
        // newest-first list nor causes a write or a notice.
        if (favorites.contains(uid)) return true;
        // With a removal recorded at 1000 and the clock at 1000, or behind it at 990, the
        // favourite gets 1001. mergeFavoritesInto wants a strictly later time, so 1000 would lose
        // to the removal on the other device.
        int64_t time = now1970();
        Times& removed = this->*kind.removed;
        if (auto record = removed.find(uid); record != removed.end()) {
            // Later than the removal it undoes, also within the same second: another device holding
            // that removal must take this favourite.
            time = std::max(time, record->second + 1);
            removed.erase(record);
            writeLocked(kind.removedKey, removed);
        }
        favorites[std::string(uid)] = time;
        writeLocked(kind.favoritesKey, favorites);
        NSLog(kind.favoritesUpdated, describe(favorites));
    }
    const bool saved = synchronizeStore(error);
    notify(kind);
    return saved;
}

// Works in two steps, each synchronized: first the removal record, then the favourite's erasure.
// If the process ends between them the store can hold both, and the next merge settles it: a
// favourite at 2000 is turned away by a record at 2001. In the other order a lost second step
// would leave no trace of the removal, and another device's copy could bring the favourite back.
bool FavoritesKVSManager::remove(const Kind& kind, std::string_view uid, bool notifyListeners, NSError* error) {
    if (uid.empty()) return true;
    bool recorded = false;
    {
        std::lock_guard lock(mutex_);
        Times& removed = this->*kind.removed;
        if (NSString::characterXMLForbids(uid)) {
            // Only a store written before such uids were refused holds one, and no store can keep a
            // record of its removal: it is dropped from the records too, so the store can be saved again.
            if (auto record = removed.find(uid); record != removed.end()) {
                removed.erase(record);
                writeLocked(kind.removedKey, removed);
                recorded = true;
            }
        } else if (!removed.contains(uid)) {
            int64_t time = now1970();
            // Later than the favourite it ends, also within the same second (or when that favourite
            // came from a device whose clock runs ahead).
            const Times& favorites = this->*kind.favorites;
            // A favourite stamped 2000 by a faster clock and removed here at 1990 gives a record
            // of 2001, since mergeRemovalsInto keeps a favourite that is later than the removal.
            if (auto favorite = favorites.find(uid); favorite != favorites.end()) time = std::max(time, favorite->second + 1);
            removed[std::string(uid)] = time;
            writeLocked(kind.removedKey, removed);
            recorded = true;
            if (!kind.movies) NSLog("Adding recently removed theater. %@ at time %@", uid, time);
        }
    }
    bool saved = !recorded || synchronizeStore(error);
    bool dropped = false;
    {
        std::lock_guard lock(mutex_);
        Times& favorites = this->*kind.favorites;
        if (auto found = favorites.find(uid); found != favorites.end()) {
            favorites.erase(found);
            writeLocked(kind.favoritesKey, favorites);
            dropped = true;
            NSLog("Updated array to %@", describe(favorites));
        }
    }
    // A failed first write is kept by the store and retried here; the first error is the one reported.
    if (dropped) saved = synchronizeStore(saved ? error : nullptr) && saved;
    if (notifyListeners) notify(kind);
    return saved;
}

bool FavoritesKVSManager::isMovieAFavorite(std::string_view uid) const {
    if (uid.empty()) return false;
    std::lock_guard lock(mutex_);
    return favoriteMovies_.contains(uid);
}

bool FavoritesKVSManager::isTheaterAFavorite(std::string_view uid) const {
    if (uid.empty()) return false;
    std::lock_guard lock(mutex_);
    return favoriteTheaters_.contains(uid);
}

// ---- State -------------------------------------------------------------------------------------------

FavoritesKVSManager::Times FavoritesKVSManager::favoriteMovies() const {
    std::lock_guard lock(mutex_);
    return favoriteMovies_;
}

FavoritesKVSManager::Times FavoritesKVSManager::favoriteTheaters() const {
    std::lock_guard lock(mutex_);
    return favoriteTheaters_;
}

FavoritesKVSManager::Times FavoritesKVSManager::recentlyRemovedMovies() const {
    std::lock_guard lock(mutex_);
    return recentlyRemovedMovies_;
}

FavoritesKVSManager::Times FavoritesKVSManager::recentlyRemovedTheaters() const {
    std::lock_guard lock(mutex_);
    return recentlyRemovedTheaters_;
}

std::optional<Value::Data> FavoritesKVSManager::currentICloudUser() const {
    std::lock_guard lock(tokenMutex_);
    return currentICloudUser_;
}

// Expects mutex_ to be held, so the dictionary is one consistent state of the map. It replaces the
// key's whole value; the callers follow it with synchronizeStore() once the lock is released.
void FavoritesKVSManager::writeLocked(const char* key, const Times& times) {
    keyStore_->setObject_forKey(dictionaryOf(times), key);
}

bool FavoritesKVSManager::synchronizeStore(NSError* error) {
    // The store keeps what it could not write and writes it with the next synchronize.
    NSError failure;
    if (keyStore_->synchronize(&failure)) return true;
    NSLog("Synchronizing favorites with the key-value store failed (%@); the next change retries.", failure.localizedDescription());
    if (error) *error = failure;
    return false;
}

// Empties only the memory; the store is not written, and the callers then merge its content into
// the empty maps. The removal records go too, or those of the previous user could turn away
// favourites of the new one.
void FavoritesKVSManager::clearAll() {
    std::lock_guard lock(mutex_);
    favoriteTheaters_.clear();
    favoriteMovies_.clear();
    recentlyRemovedMovies_.clear();
    recentlyRemovedTheaters_.clear();
}

// ---- Merging -----------------------------------------------------------------------------------------

void FavoritesKVSManager::addInKVSData() {
    // Removal records first, so a record that arrives with an older favourite already stops it.
    const std::pair<const char*, bool (FavoritesKVSManager::*)(const Value&)> steps[] = {
        {kRecentlyRemovedMoviesKey, &FavoritesKVSManager::addRecentlyRemovedMovies},
        {kRecentlyRemovedTheatersKey, &FavoritesKVSManager::addRecentlyRemovedTheaters},
        {kFavoriteMoviesKey, &FavoritesKVSManager::addFavoriteMovies},
        {kFavoriteTheatersKey, &FavoritesKVSManager::addFavoriteTheaters},
    };
    // Each step locks mutex_ for itself, not the four together. A key the store has no value for
    // is skipped, so the log about a wrong type is kept for values that are present but are no
    // dictionary.
    for (const auto& [key, merge] : steps) {
        const Value value = keyStore_->objectForKey(key);
        if (!value.isNull()) (this->*merge)(value);
    }
}

bool FavoritesKVSManager::addRecentlyRemovedMovies(const Value& value) { return mergeRemovals(kMovies, value); }
bool FavoritesKVSManager::addRecentlyRemovedTheaters(const Value& value) { return mergeRemovals(kTheaters, value); }
bool FavoritesKVSManager::addFavoriteMovies(const Value& value) { return mergeFavorites(kMovies, value); }
bool FavoritesKVSManager::addFavoriteTheaters(const Value& value) { return mergeFavorites(kTheaters, value); }

bool FavoritesKVSManager::mergeRemovals(const Kind& kind, const Value& value) {
    const ValueDictionary* stored = value.asDictionary();
    if (!stored) {
        NSLog(kind.removalsNotADictionary);
        return false;
    }
    std::lock_guard lock(mutex_);
    const bool changed = mergeRemovalsInto(this->*kind.favorites, this->*kind.removed, *stored);
    NSLog(kind.removalsUpdated, describe(this->*kind.removed));
    return changed;
}

bool FavoritesKVSManager::mergeFavorites(const Kind& kind, const Value& value) {
    const ValueDictionary* stored = value.asDictionary();
    if (!stored) {
        NSLog(kind.favoritesNotADictionary);
        return false;
    }
    std::lock_guard lock(mutex_);
    return mergeFavoritesInto(this->*kind.favorites, this->*kind.removed, *stored, kind.notMigrating);
}

bool FavoritesKVSManager::mergeRemovalsInto(Times& favorites, Times& removed, const ValueDictionary& stored) {
    bool changed = false;
    for (const auto& [uid, entry] : stored) {
        const auto time = timeOf(entry);
        if (!time || uid.empty()) continue;
        // The latest change of the uid wins: a favourite added here after this removal stays (the
        // removal may be an old one, arriving late), an older one goes.
        if (auto favorite = favorites.find(uid); favorite != favorites.end()) {
            // With a favourite at 100, a removal at 99 is ignored, while one at 100 or 101 erases
            // it and is recorded: a tie goes to the removal, here and in mergeFavoritesInto.
            if (favorite->second > *time) continue;
            favorites.erase(favorite);
        } else if (auto record = removed.find(uid); record != removed.end() && record->second >= *time) {
            // Reached when the uid is no favourite: its record moves only forward in time. A
            // record at 60 stays when 50 or 60 arrives and becomes 70 when 70 does.
            continue;
        }
        removed[uid] = *time;
        changed = true;
    }
    return changed;
}

bool FavoritesKVSManager::mergeFavoritesInto(Times& favorites, Times& removed, const ValueDictionary& stored,
                                             const char* notMigrating) {
    bool changed = false;
    for (const auto& [uid, entry] : stored) {
        const auto time = timeOf(entry);
        if (!time || uid.empty()) continue;
        if (auto record = removed.find(uid); record != removed.end()) {
            // Only a favourite made after the removal undoes it; at an equal time the removal stays.
            if (*time > record->second) {
                // Erasing the record as the favourite is set keeps the uid out of both maps at
                // once, which these merges rely on. A record at 100 yields to a favourite at 101
                // but not to one at 100.
                removed.erase(record);
                favorites[uid] = *time;
                changed = true;
            } else if (notMigrating) {
                NSLog(notMigrating, uid);
            }
        } else if (auto local = favorites.find(uid); local == favorites.end() || *time > local->second) {
            // Of two times of one favourite the later (the latest add) stays, on both devices alike.
            favorites[uid] = *time;
            // Reached for a new uid or a later time: a local favourite at 100 stays when 90
            // arrives and takes 110, which can also move it up the newest-first list.
            changed = true;
        }
    }
    return changed;
}

// Each kind is merged with the same functions a remote change uses, so both routes settle a
// conflict alike. The time is a parameter, so one moment decides which records have expired.
ValueDictionary FavoritesKVSManager::mergeStoredValues(const ValueDictionary& local, const ValueDictionary& other,
                                                       double now) {
    // A key's dictionary; anything else reads as empty.
    const auto dictionaryIn = [](const ValueDictionary& values, const char* key) {
        const Value* value = values.get(key);
        const ValueDictionary* stored = value ? value->asDictionary() : nullptr;
        return stored ? *stored : ValueDictionary();
    };
    const auto timesOf = [&](const ValueDictionary& values, const char* key) {
        Times times;
        for (const auto& [uid, entry] : dictionaryIn(values, key))
            if (const auto time = timeOf(entry); time && !uid.empty()) times[uid] = *time;
        return times;
    };
    ValueDictionary merged;
    for (const Kind* kind : {&kMovies, &kTheaters}) {
        // This instance's side already obeys the rules; the other's is merged into it as a remote
        // change is, removal records first.
        Times favorites = timesOf(local, kind->favoritesKey);
        Times removed = timesOf(local, kind->removedKey);
        ValueDictionary otherRemoved;
        for (const auto& [uid, entry] : dictionaryIn(other, kind->removedKey)) {
            // A record this instance purged stays purged.
            const auto time = timeOf(entry);
            // An expired record that this side lacks is taken as purged; copying it back would
            // undo the purge. A younger one that this side lacks is new and is taken. One this
            // side still has is passed on whatever its age, so the later time wins.
            if (time && !removed.contains(uid) && now - static_cast<double>(*time) > kRecentlyRemovedLifetime) continue;
            otherRemoved.set(uid, entry);
        }
        mergeRemovalsInto(favorites, removed, otherRemoved);
        mergeFavoritesInto(favorites, removed, dictionaryIn(other, kind->favoritesKey), nullptr);
        for (const auto& [key, times] : {std::pair{kind->favoritesKey, &favorites}, std::pair{kind->removedKey, &removed}}) {
            // A key ends in one of three ways. The other side's unreadable value passes through if
            // this side has neither the key nor entries. Otherwise a key that either side has is
            // written, even as an empty dictionary, so that removing the last favourite is saved.
            // A key unknown to both is left out.
            const Value* theirs = other.get(key);
            // What cannot be read there is left as it is, unless this side has a value to put in its place.
            if (times->empty() && !local.contains(key) && theirs && !theirs->isDictionary())
                merged.set(key, *theirs);
            else if (!times->empty() || local.contains(key) || theirs)
                merged.set(key, dictionaryOf(*times));
        }
    }
    return merged;
}

void FavoritesKVSManager::mergeICloudChanges() {
    NSLog("Merging data with iCloud KVS.");
    // The merge already left no uid both a favourite and a removal record: whichever changed last won.
    addInKVSData();
    size_t movies = 0, theaters = 0;
    {
        std::lock_guard lock(mutex_);
        // The removal keys are set here but not yet synchronized; syncFavoritesWithKVS() adds the
        // favourites and then saves the four keys with one synchronize.
        writeLocked(kRecentlyRemovedMoviesKey, recentlyRemovedMovies_);
        writeLocked(kRecentlyRemovedTheatersKey, recentlyRemovedTheaters_);
        movies = favoriteMovies_.size();
        theaters = favoriteTheaters_.size();
    }
    syncFavoritesWithKVS();
    notify(kMovies);
    notify(kTheaters);
    NSLog("Updated favorites to %lu movies.", movies);
    NSLog("Updated favorite theaters to %lu theaters.", theaters);
}

void FavoritesKVSManager::syncFavoritesWithKVS() {
    {
        std::lock_guard lock(mutex_);
        writeLocked(kFavoriteTheatersKey, favoriteTheaters_);
        writeLocked(kFavoriteMoviesKey, favoriteMovies_);
    }
    synchronizeStore();
}

void FavoritesKVSManager::updateKVStoreItems(const NSNotification&) {
    NSLog("Remote change to updateKVStoreItems");
    bool accountChanged = false;
    if (isYelmoOrLater()) {
        const Value current = NSFileManager::defaultManager()->ubiquityIdentityToken();
        std::lock_guard lock(tokenMutex_);
        // Only a change from one known user to another counts. Signing in with none recorded, or
        // signing out, leaves the flag false, and the favourites held so far are kept and merged.
        // The tokens are compared after unarchiving, not by their archived bytes.
        if (!current.isNull() && currentICloudUser_)
            accountChanged = !(NSKeyedUnarchiver::unarchiveObjectWithData(*currentICloudUser_) == current);
        if (current.isNull())
            currentICloudUser_.reset();
        else
            currentICloudUser_ = NSKeyedArchiver::archivedDataWithRootObject(current);
    }
    // tokenMutex_ is released by now, so it is not held while clearAll() takes mutex_. Clearing
    // has to come before the merge, which writes the maps back: the previous user's favourites
    // would otherwise land in the new user's store.
    if (accountChanged) {
        NSLog("New iCloud user with remote change. Clearing out current objects to prevent merge.");
        clearAll();
    }
    mergeICloudChanges();
}

void FavoritesKVSManager::iCloudAccountAvailabilityChanged(const NSNotification&) {
    bool recorded = false;
    {
        std::lock_guard lock(tokenMutex_);
        recorded = currentICloudUser_.has_value();
    }
    // With a recorded user the maps are emptied and refilled from the store; without one, the
    // favourites held so far are kept and merged with it.
    if (recorded) {
        NSLog("We have a new user log in and had previous user. Replacing current data");
        clearAll();
    }
    addInKVSData();
}

void FavoritesKVSManager::purgeRecentlyRemovedItems() {
    NSLog("Purging recently removed items.");
    purge(kMovies);
    purge(kTheaters);
    synchronizeStore();
}

// Purging keeps the records from piling up. Its price is that a long-offline device can bring an
// old favourite back, as mergeFavoritesInto no longer finds a record to turn it away.
void FavoritesKVSManager::purge(const Kind& kind) {
    std::lock_guard lock(mutex_);
    const double now = NSDate::date().timeIntervalSince1970();
    Times& removed = this->*kind.removed;
    for (auto record = removed.begin(); record != removed.end();) {
        // A record exactly 31 days old stays.
        if (now - static_cast<double>(record->second) > kRecentlyRemovedLifetime) {
            NSLog(kind.purged, record->first);
            record = removed.erase(record);
        } else {
            ++record;
        }
    }
    writeLocked(kind.removedKey, removed);
}

// ---- Listing and listeners ---------------------------------------------------------------------------

std::vector<std::string> FavoritesKVSManager::uidsNewestFirst(const Kind& kind) const {
    // The time comes first in the pair, so std::greater orders by time and then by uid, both
    // descending: (5, a), (7, b), (5, c) become b, c, a.
    std::vector<std::pair<int64_t, std::string>> ordered;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [uid, time] : this->*kind.favorites) ordered.emplace_back(time, uid);
    }
    // Equal times: the greater uid first, so the order is the same on every device.
    std::sort(ordered.begin(), ordered.end(), std::greater<>());
    std::vector<std::string> uids;
    uids.reserve(ordered.size());
    for (auto& entry : ordered) uids.push_back(std::move(entry.second));
    return uids;
}

std::vector<std::shared_ptr<Movie>> FavoritesKVSManager::deserializeMovies(const std::vector<std::string>& uids) {
    try {
        std::vector<std::shared_ptr<Movie>> movies;
        for (const std::string& uid : uids) {
            auto movie = CacheManager::instance()->getMovieForId(uid);
            if (!movie) continue;
            // Should two uids lead to the same movie, the movie's own uid shows it, and the first,
            // newest place is kept. A uid without a movie was skipped above, so the result can be
            // shorter than the list of uids.
            const bool listed = std::any_of(movies.begin(), movies.end(), [&](const auto& m) { return m->uid() == movie->uid(); });
            if (!listed) movies.push_back(std::move(movie));
        }
        return movies;
    } catch (const std::exception& exception) {
        // Returning an empty list instead of throwing lets the notice still be delivered;
        // otherwise its number would never arrive and deliverInOrder would hold back the later
        // lists. Movies fetched before the exception are dropped.
        NSLog("Error deserializeMovies. %@", exception.what());
        return {};
    }
}

Theaters FavoritesKVSManager::deserializeTheaters(const std::vector<std::string>& uids) {
    try {
        // The uids were taken under the lock and are fetched after it, so an add on the main thread
        // never waits for the network.
        Theaters theaters;
        for (const std::string& uid : uids) {
            Theaters answer = CacheManager::instance()->getTheatersForId(uid);
            theaters.insert(theaters.end(), answer.begin(), answer.end());
        }
        return theaters;
    } catch (const std::exception& exception) {
        NSLog("Error deserializeTheaters. %@", exception.what());
        return {};
    }
}

void FavoritesKVSManager::getFavoriteMovies(std::function<void(std::vector<std::shared_ptr<Movie>>)> completion) {
    auto self = std::static_pointer_cast<FavoritesKVSManager>(shared_from_this());
    dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_HIGH, 0), [self, completion = std::move(completion)] {
        // The uids are read when the block runs, so changes made since the call are included. The
        // answer goes straight to the completion, outside the ordering kept for the listeners'
        // lists.
        auto movies = self->deserializeMovies(self->uidsNewestFirst(kMovies));
        if (completion) completion(std::move(movies));
    });
}

void FavoritesKVSManager::getFavoriteTheaters(std::function<void(Theaters)> completion) {
    auto self = std::static_pointer_cast<FavoritesKVSManager>(shared_from_this());
    dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_HIGH, 0), [self, completion = std::move(completion)] {
        auto theaters = self->deserializeTheaters(self->uidsNewestFirst(kTheaters));
        if (completion) completion(std::move(theaters));
    });
}

FavoritesKVSManager::ListenerHandle<Movie> FavoritesKVSManager::addFavoriteMovieChangeListener(
    FavoriteChangeListener<Movie> listener) {
    // The pointer serves as the listener's identity, since callables in general cannot be
    // compared. The caller has to keep the handle to remove the listener; registering the same
    // callable twice gives two handles and two calls.
    auto handle = std::make_shared<const FavoriteChangeListener<Movie>>(std::move(listener));
    std::lock_guard lock(listenersMutex_);
    movieChangeListeners_.push_back(handle);
    return handle;
}

void FavoritesKVSManager::removeFavoriteMovieChangeListener(const ListenerHandle<Movie>& listener) {
    std::lock_guard lock(listenersMutex_);
    // A handle that is not in the list changes nothing. A delivery already under way uses its own
    // copy of the list, so the listener may still be called after this returns.
    std::erase(movieChangeListeners_, listener);
}

FavoritesKVSManager::ListenerHandle<Theater> FavoritesKVSManager::addFavoriteTheaterChangeListener(
    FavoriteChangeListener<Theater> listener) {
    auto handle = std::make_shared<const FavoriteChangeListener<Theater>>(std::move(listener));
    std::lock_guard lock(listenersMutex_);
    theaterChangeListeners_.push_back(handle);
    return handle;
}

void FavoritesKVSManager::removeFavoriteTheaterChangeListener(const ListenerHandle<Theater>& listener) {
    std::lock_guard lock(listenersMutex_);
    std::erase(theaterChangeListeners_, listener);
}

std::pair<uint64_t, std::vector<std::string>> FavoritesKVSManager::issueNotice(OrderedDeliveries& deliveries,
                                                                             const Kind& kind) {
    // The uids are read with the notice, under one lock: a later notice always carries a later list.
    std::lock_guard lock(deliveryMutex_);
    // The number is raised before it is handed out, so deliveries.next has to begin one above the
    // starting value of issued. uidsNewestFirst() locks mutex_ inside this lock, so callers must
    // not hold mutex_.
    return {++deliveries.issued, uidsNewestFirst(kind)};
}

void FavoritesKVSManager::deliverInOrder(OrderedDeliveries& deliveries, uint64_t notice, std::function<void()> delivery) {
    // Listeners are called under the lock, so two lists never reach them crossed; they only hand
    // the list on (to the main queue), and nothing they may call takes this lock.
    std::lock_guard lock(deliveryMutex_);
    deliveries.waiting.emplace(notice, std::move(delivery));
    // If notice 2 is fetched before notice 1, it waits in the map while next is 1; when 1 arrives,
    // the loop runs 1 and then 2 on that thread.
    for (auto it = deliveries.waiting.find(deliveries.next); it != deliveries.waiting.end();
         it = deliveries.waiting.find(deliveries.next)) {
        auto ready = std::move(it->second);
        deliveries.waiting.erase(it);
        // The entry is erased and the counter advanced before the call, so the queue is already in
        // its next state when the listeners run. A listener that changed a favourite directly
        // would reach issueNotice() and this same lock.
        ++deliveries.next;
        ready();
    }
}

void FavoritesKVSManager::notifyMovieFarvoriteListeners() {
    auto self = std::static_pointer_cast<FavoritesKVSManager>(shared_from_this());
    // The list is the one this change left, not whatever the store holds when the fetch runs:
    // fetches finish in any order, and a later fetch may run before an earlier one.
    auto issued = issueNotice(movieDeliveries_, kMovies);
    dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_HIGH, 0),
                   [self, notice = issued.first, uids = std::move(issued.second)] {
        auto movies = self->deserializeMovies(uids);
        self->deliverInOrder(self->movieDeliveries_, notice, [self, movies = std::move(movies)] {
            std::vector<ListenerHandle<Movie>> listeners;
            {
                std::lock_guard lock(self->listenersMutex_);
                // Copied at delivery, so a listener added after the change but before this point
                // gets the list too. listenersMutex_ is free during the calls, so a listener may
                // add or remove listeners, and the copied handles keep the callables alive.
                listeners = self->movieChangeListeners_;
            }
            NSLog("Loaded  %lu favorite movies. Notfiying %lu movie listeners.", movies.size(), listeners.size());
            for (const auto& listener : listeners) (*listener)(movies);
        });
    });
}

void FavoritesKVSManager::notifyTheaterFarvoriteListeners() {
    auto self = std::static_pointer_cast<FavoritesKVSManager>(shared_from_this());
    // Theaters have their own numbering and waiting list, so a slow theater fetch does not hold
    // back the movie lists.
    auto issued = issueNotice(theaterDeliveries_, kTheaters);
    dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_HIGH, 0),
                   [self, notice = issued.first, uids = std::move(issued.second)] {
        auto theaters = self->deserializeTheaters(uids);
        self->deliverInOrder(self->theaterDeliveries_, notice, [self, theaters = std::move(theaters)] {
            std::vector<ListenerHandle<Theater>> listeners;
            {
                std::lock_guard lock(self->listenersMutex_);
                listeners = self->theaterChangeListeners_;
            }
            NSLog("Loaded  %lu  favorite theaters. Notfiying %lu theater listeners.", theaters.size(), listeners.size());
            for (const auto& listener : listeners) (*listener)(theaters);
        });
    });
}

void FavoritesKVSManager::notify(const Kind& kind) {
    if (kind.movies)
        notifyMovieFarvoriteListeners();
    else
        notifyTheaterFarvoriteListeners();
}
