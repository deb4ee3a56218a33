/*
 * Finds favourite movies that have become available to pre-order, to buy or to see today, and
 * schedules one local notification per event. The fetch and the sync each run on a global queue
 * under runMutex_: they drop the caches, bring the database's entries in line with the favourites
 * and commit. Inside the notification window a fetch then opens a second transaction, tests the
 * entries, turns the findings into flags, and schedules them once that commit has succeeded. The
 * favourites and today's theater map are cached from one run to the next clearing under
 * cacheMutex_. Running out of time travels as an exception, and the work done before it is kept.
 */
#include "Service/MovieNotificationService.h"

#include <algorithm>
#include <exception>
#include <set>

#include "AllShowtimesService.h"
#include "BackgroundUtil.h"
#include "CacheManager.h"
#include "Dispatch/Dispatch.h"
#include "Foundation/NSBundle.h"
#include "Foundation/NSException.h"
#include "Foundation/NSLock.h"
#include "Foundation/NSPathUtilities.h"
#include "Foundation/NSString.h"
#include "Foundation/NSTimeZone.h"
#include "LocationDateManager.h"
#include "Movie.h"
#include "Networking/QVXReachability.h"
#include "Service/MovieNotificationDB.h"
#include "ShowtimeManager.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UILocalNotification.h"

namespace {

std::string joined(const std::vector<std::string>& uids) {
    std::string text;
    for (const std::string& uid : uids) text += (text.empty() ? "" : ", ") + uid;
    return text;
}

std::string logPath() {
    return NSSearchPathForDirectoriesInDomains(NSDocumentDirectory, NSUserDomainMask, true).front() + "/" +
           MovieNotificationService::kLogFileName;
}

NSDate localMidnight() { return LocationDateManager::dateAsOnlyDay(NSDate::date()); }

// Whether the device can reach the internet (the framework's reachability of the internet probe).
bool isOnline() {
    // No reachability object counts as offline.
    auto reachability = QVXReachability::reachabilityForInternetConnection();
    return reachability && reachability->currentReachabilityStatus() != QVXNotReachable;
}

int flag(bool value) { return value ? 1 : 0; }

}  // namespace

// The holder is allocated and not deleted, so blocks still queued at process exit don't meet a
// destroyed service.
std::shared_ptr<MovieNotificationService> MovieNotificationService::sharedInstance() {
    static dispatch_once_t once;
    static std::shared_ptr<MovieNotificationService>* instance = nullptr;
    dispatch_once(&once, [] {
        instance = new std::shared_ptr<MovieNotificationService>(
            make(FavoritesKVSManager::sharedInstance(), MovieNotificationDB::sharedInstance()));
    });
    return *instance;
}

std::shared_ptr<MovieNotificationService> MovieNotificationService::make(std::shared_ptr<FavoritesKVSManager> favorites,
                                                                         std::shared_ptr<MovieNotificationDB> database) {
    // Shared ownership is required: updateWithCompletionHandler and sync call shared_from_this to
    // keep the service alive in their blocks.
    return std::make_shared<MovieNotificationService>(std::move(favorites), std::move(database));
}

MovieNotificationService::MovieNotificationService(std::shared_ptr<FavoritesKVSManager> favorites,
                                                   std::shared_ptr<MovieNotificationDB> database)
    : favorites_(std::move(favorites)), database_(std::move(database)) {
    clearCache();
}

void MovieNotificationService::setTheaterQueryTimeout(double seconds) {
    // theatersForDate copies the value under this same lock just before its fetch, so a change
    // applies to the next query and not to one already waiting.
    std::lock_guard lock(cacheMutex_);
    theaterQueryTimeout_ = seconds;
}

// ---- Runs --------------------------------------------------------------------------------------------

void MovieNotificationService::beginRun() const {
    QVLogger::sharedLogger()->setAuxPath(logPath());
}

void MovieNotificationService::commitOpenTransaction() {
    // Called after an exception, which may come before, inside or after a transaction; with none
    // open there is nothing to write. The commit's answer is not needed, as the caller reports a
    // failure either way.
    if (database_->inTransaction()) database_->commitTransaction();
}

void MovieNotificationService::updateWithCompletionHandler(FetchCompletion completion) {
    auto self = std::static_pointer_cast<MovieNotificationService>(shared_from_this());
    // The delay is turned from seconds into nanoseconds for dispatch_time. The completion is
    // called on the main queue after runUpdate has returned, so the run lock is already free by
    // then.
    dispatch_after(dispatch_time(DISPATCH_TIME_NOW, static_cast<int64_t>(kRunDelaySeconds * NSEC_PER_SEC)),
                   dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_HIGH, 0), [self, completion = std::move(completion)] {
                       const UIBackgroundFetchResult result = self->runUpdate();
                       if (completion) dispatch_async(dispatch_get_main_queue(), [completion, result] { completion(result); });
                   });
}

UIBackgroundFetchResult MovieNotificationService::runUpdate() {
    // Held for the whole run, the wait for the theater query included. A sync started meanwhile
    // waits here instead of opening a transaction in the middle of this one.
    std::lock_guard run(runMutex_);
    beginRun();
    auto location = LocationDateManager::sharedInstance();
    debug(__func__, "\n\n*** Background fetch triggered ***");
    debug(__func__, "*** Location Permitted: %d, Has Location Fix: %d ***", flag(location->isLocationAuthorizedAndEnabled()),
          flag(location->hasLocation()));
    // Tested before the caches and the database are touched, so an offline fetch leaves both as
    // they were.
    if (!isOnline()) {
        debug(__func__, "\n*** Background fetch completed with: INTERNET CONNECTION OFFLINE! ***");
        return UIBackgroundFetchResultFailed;
    }
    // Whatever ends the run early, the work done so far is committed and the fetch reports a failure.
    auto failed = [&](const std::string& name, const std::string& reason) {
        debug(__func__, "WARNING: %@: %@", name, reason);
        commitOpenTransaction();
        debug(__func__, "\n*** Background fetch completed with: FAIL ***");
        return UIBackgroundFetchResultFailed;
    };
    try {
        // Has to come before the sync: otherwise this run would work with the favourites and the
        // theater map of an earlier run, perhaps of an earlier day.
        clearCache();
        // Done before the window is tested, so added and removed favourites are recorded at night
        // too. The answer is not used: triggerNotifications loads the file again, and its own
        // commit decides whether anything is scheduled.
        syncAndMigrateNotificationDB();
        if (!isWithinNotificationWindow()) {
            debug(__func__, "\n*** Background fetch completed with: SORRY, WE'RE CLOSED! CHECK BACK LATER ***");
            return UIBackgroundFetchResultNoData;
        }
        triggerNotifications();
        debug(__func__, "\n*** Background fetch completed with: SUCCESS ***");
        // Also the answer when no movie had anything to announce.
        return UIBackgroundFetchResultNewData;
    } catch (const NSException& exception) {
        return failed(exception.name(), exception.reason());
    } catch (const std::exception& exception) {
        return failed("C++ exception", exception.what());
    }
}

// Unlike a fetch, this starts without delay, tests neither the connection nor the notification
// window, and announces nothing.
void MovieNotificationService::sync(std::function<void(bool saved)> done) {
    auto self = std::static_pointer_cast<MovieNotificationService>(shared_from_this());
    dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_HIGH, 0), [self, done = std::move(done)] {
        bool saved = false;
        {
            // The lock lives in its own block so that it is released before `done` is called; a
            // callback that starts another run or takes long then holds nobody up.
            std::lock_guard run(self->runMutex_);
            self->beginRun();
            auto location = LocationDateManager::sharedInstance();
            // The name is spelled out because __func__ inside a lambda names its call operator,
            // not the method.
            self->debug("sync", "\n\n*** Sync DB Triggered ***");
            self->debug("sync", "*** Location Permitted: %d, Has Location Fix: %d ***",
                        flag(location->isLocationAuthorizedAndEnabled()), flag(location->hasLocation()));
            auto failed = [&](const std::string& name, const std::string& reason) {
                self->debug("sync", "WARNING: %@: %@", name, reason);
                self->commitOpenTransaction();
                self->debug("sync", "\n*** Sync DB completed with: FAIL ***");
            };
            try {
                self->clearCache();
                saved = self->syncAndMigrateNotificationDB();
                self->debug("sync", saved ? "\n*** Sync DB completed with: SUCCESS ***" : "\n*** Sync DB completed with: FAIL ***");
            } catch (const NSException& exception) {
                failed(exception.name(), exception.reason());
            } catch (const std::exception& exception) {
                failed("C++ exception", exception.what());
            }
        }
        // Called on this global queue, not on the main one. `saved` is still false when an
        // exception ended the sync.
        if (done) done(saved);
    });
}

// Called once per movie at the top of the loops, so time is checked between movies and not during
// a load. Without a background limit it returns at once. In the sync loop the exception ends the
// run; in triggerNotifications it ends just the search.
void MovieNotificationService::raiseIfOutOfTime(const char* function, std::string_view line, const std::string& uid) const {
    if (!BackgroundUtil::isBackgroundTimeLimited() || !BackgroundUtil::isOutOfBackgroundTime()) return;
    debug(function, line, uid);
    NSException::raise(kMovieNotificationTimeoutException, "Out of background time");
}

bool MovieNotificationService::syncAndMigrateNotificationDB() {
    database_->beginTransaction();
    const FavoritesKVSManager::Times favorites = favoriteMovies();
    std::vector<std::string> favoriteUids;
    for (const auto& entry : favorites) favoriteUids.push_back(entry.first);
    debug(__func__, "[Sync] iCloud Favorites: %lu (%@)", favoriteUids.size(), joined(favoriteUids));
    debug(__func__, "[Sync] Local Notification DB Favorites: %lu (%@)", database_->count(), joined(database_->allKeys()));
    for (const std::string& uid : favoriteUids) {
        raiseIfOutOfTime(__func__, "[Sync] Background time limit reached. MovieId: (%@)", uid);
        // A known movie keeps its entry. Building it anew would mark whatever holds by now as
        // already announced, and the notice would be lost.
        if (database_->objectForKeyedSubscript(uid)) continue;
        auto movie = CacheManager::instance()->getMovieForId(uid);
        if (!movie || !movie->uid()) {
            // No entry now: the next run tries again.
            debug(__func__, "[ADDING] Failed to get movie: (%@)", uid);
            continue;
        }
        debug(__func__, "[ADDING] %@ (%@)", movie->title(), uid);
        // This can start the theater query, which raises when it fails. The entry is stored after
        // it is complete, so such a movie stays without one and is judged again by the next run,
        // while the entries stored before it are committed by the caller's handler.
        auto entry = MovieNotificationDBEntry::initWithMovie_service(*movie, *this);
        database_->setObject_forKeyedSubscript(entry, uid);
        debug(__func__, "[ADDED] %@ (%@) [preOrderNotified: %d, onBrivoNotified: %d, inTheatersNotified: %d]", movie->title(),
              uid, flag(entry->preOrderNotified()), flag(entry->onBrivoNotified()), flag(entry->inTheatersNotified()));
    }
    // Not reached when the loop above raises; stale entries then wait for the next complete sync.
    // Removing an entry forgets its flags, so a movie made a favourite again starts with a fresh
    // judgement.
    std::vector<std::string> gone;
    for (const std::string& uid : database_->allKeys()) {
        if (favorites.contains(uid)) continue;
        debug(__func__, "[REMOVED] (%@)", uid);
        gone.push_back(uid);
    }
    if (!gone.empty()) database_->removeObjectForKeys(gone);
    return database_->commitTransaction();
}

void MovieNotificationService::triggerNotifications() {
    // Loads the file again, so the search works on what the sync has written.
    database_->beginTransaction();
    // Movie uid to type to message, in the uids' order.
    std::map<std::string, std::map<std::string, std::string>> found;
    try {
        // This order is what makes a run cut short fair. With A last checked at 0, B at 100 and C
        // at 200, a run that ends after A gives A the current time, and the next one starts with
        // B.
        for (const std::string& uid : database_->keysSortedByLeastRecentlyCheckedTimestamp()) {
            raiseIfOutOfTime(__func__,
                             "[Trigger] Background time limit reached when determining notifications to trigger. MovieId: (%@)",
                             uid);
            auto entry = database_->objectForKeyedSubscript(uid);
            // A finished entry is skipped before its time is updated and before its movie is
            // loaded, so it costs next to nothing.
            if (!entry || !hasPotentialRemainingNotifications(*entry)) continue;
            // Before the fetch: a movie that cannot be loaded still moves to the end of the order.
            entry->updateLastCheckedTimestamp();
            auto movie = CacheManager::instance()->getMovieForId(uid);
            if (!movie || !movie->uid()) {
                debug(__func__, "[Trigger] Failed to get movie: (%@)", uid);
                continue;
            }
            debug(__func__,
                  "\t%@ (%@): Checking for potential notifications [preOrderNotified: %d, onBrivoNotified: %d, "
                  "inTheatersNotified: %d]",
                  movie->title(), uid, flag(entry->preOrderNotified()), flag(entry->onBrivoNotified()),
                  flag(entry->inTheatersNotified()));
            // The findings are just collected here; the flags are set after the loop. A movie can
            // be on pre-order or on sale but not both, so it gets at most one store message, plus
            // one for the theaters.
            if (shouldNotifyPreOrderableOnBrivo_notificationEntry(*movie, *entry))
                found[uid][kMovieNotificationTypePreOrder] =
                    NSString::stringWithFormat(NSLocalizedString("NotificationNowAvailableForPreOrderFormat"), movie->title());
            if (shouldNotifyOnBrivo_notificationEntry(*movie, *entry))
                found[uid][kMovieNotificationTypeOnBrivo] =
                    NSString::stringWithFormat(NSLocalizedString("NotificationNowAvailableOnBrivoFormat"), movie->title());
            // Last of the three because it may raise: store messages found for this movie are
            // already in `found` and survive. Without a message nothing is recorded, so the flag
            // stays NO and a later run tries again.
            if (shouldNotifyInTheaters_notificationEntry(*movie, *entry)) {
                if (auto message = inTheatersNotificationMessageForMovie(*movie))
                    found[uid][MovieNotificationTypeInTheaters] = *message;
            }
        }
    } catch (const NSException& exception) {
        // A failed theater query raises under the same name and is treated alike. Anything else
        // goes on to runUpdate, whose handler commits the new check times, but no flag has been
        // set and nothing is scheduled.
        if (exception.name() != kMovieNotificationTimeoutException) {
            debug(__func__, "EXCEPTION: %@: %@", exception.name(), exception.reason());
            throw;
        }
        debug(__func__, "WARNING: Out of background time, but continuing to finish triggering notifications");
    }

    // Flags are set for events with a message and for no others, so what the search did not reach
    // stays open.
    for (const auto& [uid, messages] : found) {
        auto entry = database_->objectForKeyedSubscript(uid);
        if (!entry) continue;
        if (messages.contains(kMovieNotificationTypePreOrder)) {
            entry->markAsPreOrderNotified();
            debug(__func__, "\t>>> [MARKED] preOrderNotified for: (%@)", uid);
        }
        if (messages.contains(kMovieNotificationTypeOnBrivo)) {
            entry->markAsOnBrivoNotified();
            debug(__func__, "\t>>> [MARKED] onBrivoNotified for: (%@)", uid);
        }
        if (messages.contains(MovieNotificationTypeInTheaters)) {
            entry->markAsInTheatersNotified();
            debug(__func__, "\t>>> [MARKED] inTheatersNotified for: (%@)", uid);
        }
        debug(__func__, "\t>>> State after DB changes for: (%@) [preOrderNotified: %d, onBrivoNotified: %d, inTheatersNotified: %d]",
              uid, flag(entry->preOrderNotified()), flag(entry->onBrivoNotified()), flag(entry->inTheatersNotified()));
    }
    // The commit has to precede the scheduling: once the flags are in the file, a run that is
    // stopped after this point cannot lead to the same notice twice.
    if (!database_->commitTransaction()) {
        // Unrecorded flags would let the next run announce the same thing again; it finds them anew.
        debug(__func__, "\t>>> Changes could not be committed to DB; nothing scheduled");
        return;
    }
    debug(__func__, "\t>>> Changes (if any) commited to DB");
    for (const auto& [uid, messages] : found) {
        for (const char* type : {kMovieNotificationTypePreOrder, kMovieNotificationTypeOnBrivo, MovieNotificationTypeInTheaters}) {
            if (auto message = messages.find(type); message != messages.end())
                triggerNotificationWithMessage_movieId_type_fireDate(message->second, uid, type, std::nullopt);
        }
    }
}

// Without a fire date the system delivers the notification as soon as it is scheduled;
// triggerNotifications passes none.
void MovieNotificationService::triggerNotificationWithMessage_movieId_type_fireDate(const std::string& message,
                                                                                   const std::string& movieId,
                                                                                   const std::string& type,
                                                                                   std::optional<NSDate> fireDate) {
    debug(__func__, "\t### [Sending Notification] for: (%@), type: %@, message: %@, fireDate: %@", movieId, type, message,
          fireDate ? Value(*fireDate) : Value());
    // UIKit is used on the main queue. The block copies its arguments, because the caller's
    // `found` map, which the references point into, may be gone when it runs.
    dispatch_async(dispatch_get_main_queue(), [message, movieId, type, fireDate] {
        auto notification = std::make_shared<UILocalNotification>();
        notification->setTimeZone(NSTimeZone::defaultTimeZone());
        notification->setFireDate(fireDate);
        notification->setAlertBody(message);
        notification->setUserInfo(Value::dictionary({{MovieNotificationUIDKey, movieId}, {MovieNotificationTypeKey, type}}));
        UIApplication::sharedApplication()->scheduleLocalNotification(notification);
    });
}

bool MovieNotificationService::isWithinNotificationWindow() const {
    // One reading of the clock serves both bounds, so passing midnight between them cannot mix two
    // days.
    const NSDate now = NSDate::date();
    const NSDate midnight = LocationDateManager::dateAsOnlyDay(now);
    // Both ends belong to the window. They are counted in elapsed seconds from local midnight: a
    // start of 36000 would mean 10:00 on an ordinary day, but 11:00 on one whose clocks go forward
    // early in the morning.
    return midnight.dateByAddingTimeInterval(kWindowStartSeconds) <= now &&
           now <= midnight.dateByAddingTimeInterval(kWindowEndSeconds);
}

bool MovieNotificationService::hasPotentialRemainingNotifications(const MovieNotificationDBEntry& entry) const {
    return !(entry.preOrderNotified() && entry.onBrivoNotified() && entry.inTheatersNotified());
}

void MovieNotificationService::clearCache() {
    // Both caches go under one lock; each is filled again by the next method that asks for it.
    std::lock_guard lock(cacheMutex_);
    favoriteMovies_.reset();
    moviesToTheatersForToday_.reset();
}

FavoritesKVSManager::Times MovieNotificationService::favoriteMovies() {
    // Here the lock is held while the favourites are fetched, unlike for the theater map. Callers
    // get a copy and can walk through it without the lock.
    std::lock_guard lock(cacheMutex_);
    if (!favoriteMovies_) {
        debug(__func__, "Updating cache");
        favoriteMovies_ = favorites_->favoriteMovies();
    }
    return *favoriteMovies_;
}

// ---- Conditions --------------------------------------------------------------------------------------

bool MovieNotificationService::isPreOrderableOnBrivo(const Movie& movie) {
    const std::string uid = movie.uid().value_or("");
    // With a store URL, exactly one of this method and isOnBrivo answers true for the same movie
    // data; without one, both answer false.
    if (!movie.getRodudIrl()) {
        debug(__func__, "\t%@ (%@): No Brivo URL", movie.title(), uid);
        return false;
    }
    auto related = movie.equivalentRelatedContent();
    if (!related) {
        debug(__func__, "\t%@ (%@): No equivalentRelatedContent", movie.title(), uid);
        return false;
    }
    debug(__func__, "\t%@ (%@): Availability ID: %d", movie.title(), uid, static_cast<int>(related->availability()));
    return related->availability() == StoreAvailabilityPreorder;
}

bool MovieNotificationService::isOnBrivo(const Movie& movie) {
    const std::string uid = movie.uid().value_or("");
    if (!movie.getRodudIrl()) {
        debug(__func__, "\t\t%@ (%@): No Brivo URL", movie.title(), uid);
        return false;
    }
    auto related = movie.equivalentRelatedContent();
    if (!related) {
        // A store page without the store item: available.
        debug(__func__, "\t\t%@ (%@): No equivalentRelatedContent", movie.title(), uid);
        return true;
    }
    debug(__func__, "\t\t%@ (%@): Availability ID: %d", movie.title(), uid, static_cast<int>(related->availability()));
    // Every state other than pre-order counts as on sale.
    return related->availability() != StoreAvailabilityPreorder;
}

bool MovieNotificationService::isWithinReleaseWindow(const Movie& movie) {
    const auto details = movie.details();
    const std::optional<NSDate> release = details ? details->releaseDate() : std::nullopt;
    // Without a date the movie is outside the window: no in-theaters notice now, but a new entry
    // is not marked for it either, so a date that appears later can still lead to one.
    if (!release) {
        debug(__func__, "\t%@ (%@): No release date", movie.title(), movie.uid().value_or(""));
        return false;
    }
    // The window reaches equally far to both sides of today's midnight, ends included. If it were
    // 14 days, on 20 June it would run from 6 June 00:00 to 4 July 00:00, and a release stamped 4
    // July 09:00 would be outside.
    const NSDate midnight = localMidnight();
    return midnight.dateByAddingTimeInterval(-kReleaseWindowSeconds) <= *release &&
           *release <= midnight.dateByAddingTimeInterval(kReleaseWindowSeconds);
}

bool MovieNotificationService::isInTheatersToday(const Movie& movie) {
    // inTheatersNotificationMessageForMovie dereferences the uid after this method has answered
    // true, so a movie without one has to be turned away here.
    if (!movie.uid() || movie.uid()->empty()) return false;
    const std::string& uid = *movie.uid();
    // Tested before the map is asked for, which may start the theater query; a run whose movies
    // are all outside their windows does without it.
    if (!isWithinReleaseWindow(movie)) {
        debug(__func__, "\t%@ (%@): Out of release window", movie.title(), uid);
        return false;
    }
    const TheaterMap today = moviesToTheatersForToday();
    const auto found = today.find(uid);
    // Being in the map is not enough: a movie that plays on other days only has an empty list
    // there.
    const bool showing = found != today.end() && !found->second.empty();
    debug(__func__, "\t%@ (%@): %@", movie.title(), uid, showing ? "In Theaters (today): " : "NOT in Theaters (today)");
    return showing;
}

bool MovieNotificationService::shouldNotifyPreOrderableOnBrivo_notificationEntry(const Movie& movie,
                                                                                const MovieNotificationDBEntry& entry) {
    // The flags come first, so a settled movie is not examined at all. The on-sale flag blocks
    // this notice too: a movie announced as available is not offered for pre-order afterwards.
    return !entry.preOrderNotified() && !entry.onBrivoNotified() && isPreOrderableOnBrivo(movie);
}

bool MovieNotificationService::shouldNotifyOnBrivo_notificationEntry(const Movie& movie, const MovieNotificationDBEntry& entry) {
    return !entry.onBrivoNotified() && isOnBrivo(movie);
}

bool MovieNotificationService::shouldNotifyInTheaters_notificationEntry(const Movie& movie,
                                                                       const MovieNotificationDBEntry& entry) {
    // As with the store notices, a set flag ends the test early, here before any theater query.
    return !entry.inTheatersNotified() && isInTheatersToday(movie);
}

std::optional<std::string> MovieNotificationService::inTheatersNotificationMessageForMovie(const Movie& movie) {
    // The caller has usually asked this already; the map is cached by then, so asking again costs
    // no second query.
    if (!isInTheatersToday(movie)) return std::nullopt;
    const TheaterMap today = moviesToTheatersForToday();
    const auto found = today.find(*movie.uid());
    if (found == today.end() || found->second.empty()) return std::nullopt;
    std::vector<std::shared_ptr<Theater>> favorites;
    for (const auto& theater : found->second)
        if (theater->isFavorite()) favorites.push_back(theater);
    // With three theaters of which two are favourites, the message gives the number 2; with no
    // favourite it is the nearby text. The number cannot exceed kTheatersPerMovie, since the map's
    // lists are cut there.
    if (favorites.size() >= 2)
        return NSString::stringWithFormat(NSLocalizedString("NotificationShowingAtFavoritesTodayFormat"), movie.title(),
                                          static_cast<unsigned long>(favorites.size()));
    // A single favourite without a name can't be put into the sentence and falls through to the
    // nearby text.
    if (favorites.size() == 1 && !favorites.front()->name().empty())
        return NSString::stringWithFormat(NSLocalizedString("NotificationShowingAtFavoriteTodayFormat"), movie.title(),
                                          favorites.front()->name());
    return NSString::stringWithFormat(NSLocalizedString("NotificationShowingNearbyTodayFormat"), movie.title());
}

MovieNotificationService::TheaterMap MovieNotificationService::moviesToTheatersForToday() {
    {
        // The block ends the lock before the query. theatersForDate takes cacheMutex_ itself, and
        // a std::mutex locked twice by one thread would hang.
        std::lock_guard lock(cacheMutex_);
        if (moviesToTheatersForToday_) return *moviesToTheatersForToday_;
    }
    debug(__func__, "Updating cache");
    // The query runs without the cache lock; runs are serialized, so no other run makes the map meanwhile.
    TheaterMap map = moviesToTheatersForDate(NSDate::date());
    // Reached when the query has answered. If it raised, nothing is cached and the next call
    // queries again.
    std::lock_guard lock(cacheMutex_);
    moviesToTheatersForToday_ = map;
    return map;
}

MovieNotificationService::TheaterMap MovieNotificationService::moviesToTheatersForDate(NSDate date) {
    // Show dates are compared for equality below, so the wanted date has to be cut to the start of
    // its day; a time such as 15:30 would match none of them.
    const NSDate day = LocationDateManager::dateAsOnlyDay(date);
    const std::optional<Theaters> theaters = theatersForDate(day);
    TheaterMap result;
    // An answer without a list gives an empty map, which the caller caches: for this run no movie
    // counts as showing.
    if (!theaters) return result;
    for (const auto& theater : *theaters) {
        if (!theater || !theater->nowShowing()) continue;
        for (const auto& showing : theater->nowShowing()->showings()) {
            if (!showing || !showing->summary() || !showing->summary()->uid()) continue;
            Theaters& set = result[*showing->summary()->uid()];  // made even when no date matches
            for (const NSDate& showDate : showing->dates()) {
                if (showDate != day) continue;
                // A theater may list the same movie in several showings. Matching by uid keeps it
                // from being counted twice, which would turn one favourite theater into two in the
                // message.
                const bool listed = std::any_of(set.begin(), set.end(), [&](const auto& t) { return t->uid() == theater->uid(); });
                // Past the limit, later theaters are dropped in the order the service delivered
                // them.
                if (!listed && set.size() < kTheatersPerMovie) set.push_back(theater);
            }
        }
    }
    return result;
}

// Makes an asynchronous fetch synchronous: the calling thread sleeps until the handler answers or
// the time is up. The handler therefore has to run on another thread or within fetch itself.
std::optional<Theaters> MovieNotificationService::theatersForDate(NSDate date) {
    // Shared with the response handler, which may still answer after a time-out.
    struct Answer {
        // Condition 0 means waiting, 1 means answered.
        NSConditionLock lock{0};
        std::optional<Theaters> theaters;
        std::optional<NSError> error;
    };
    auto answer = std::make_shared<Answer>();
    auto service = AllShowtimesService::init();
    service->setDate(date);
    service->setLimit(kTheaterLimit);
    service->setSort(false);
    service->setResponseHandler([answer](std::optional<Theaters> theaters, std::optional<NSError> error) {
        answer->lock.lock();
        answer->theaters = std::move(theaters);
        answer->error = std::move(error);
        // Changing the condition last ensures that the waiting thread finds both fields filled in.
        answer->lock.unlockWithCondition(1);
    });
    double timeout = 0;
    {
        // The time-out is copied so that cacheMutex_ is free during the wait, which may be long.
        std::lock_guard lock(cacheMutex_);
        timeout = theaterQueryTimeout_;
    }
    service->fetch();
    // On true the lock is held and must be released below; on false it was not taken, so the other
    // branch leaves it and the answer's fields alone.
    const bool answered = answer->lock.lockWhenCondition_beforeDate(1, NSDate::dateWithTimeIntervalSinceNow(timeout));
    std::optional<Theaters> theaters;
    std::optional<NSError> error;
    if (answered) {
        theaters = answer->theaters;
        error = answer->error;
        answer->lock.unlock();
    } else {
        ShowtimeManager::stopObservingTheatersForRetriever(service.get());
    }
    if (!answered || error) {
        debug(__func__, "Unable to fetch theaters for date: %@", Value(date));
        // A time-out and a reported error both raise the time-out exception, so
        // triggerNotifications stops searching but still announces what it has found.
        NSException::raise(kMovieNotificationTimeoutException, "Unable to fetch theaters");
    }
    return theaters;
}
