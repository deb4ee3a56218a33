#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "FavoritesKVSManager.h"
#include "Foundation/NSDate.h"
#include "Foundation/NSObject.h"
#include "Theater.h"
#include "UIKit/UIApplicationTypes.h"
#include "Utilities/QVLogger.h"

class Movie;
class MovieNotificationDB;
class MovieNotificationDBEntry;

// The three notification types, and the user-info keys of their local notifications.
inline constexpr char kMovieNotificationTypePreOrder[] = "kMovieNotificationTypePreOrder";
inline constexpr char kMovieNotificationTypeOnBrivo[] = "kMovieNotificationTypeOnBrivo";
inline constexpr char MovieNotificationTypeInTheaters[] = "MovieNotificationTypeInTheaters";
inline constexpr char MovieNotificationUIDKey[] = "MovieNotificationUIDKey";
inline constexpr char MovieNotificationTypeKey[] = "MovieNotificationTypeKey";
// Raised (NSException) when a run is out of background time or today's theaters cannot be had.
inline constexpr char kMovieNotificationTimeoutException[] = "MovieNotificationTimeoutException";

// Watches the favourite movies in the background and posts a local notification when one can be
// pre-ordered in the store, reaches the store, or shows in a theater near the place in use today;
// each kind at most once per favourite, remembered in the notification database.
//
// Runs: the background-fetch run (updateWithCompletionHandler: synchronize the database with the
// favourites, then, between 09:00:00 and 21:00:00 local time, find and schedule what is due) and the
// synchronizing run (sync, after a favourite changed). Runs go on the high-priority global queue, one
// at a time under the service's lock; they block on the network and on the main thread's answer to
// the theater query, so they never run on the main thread. The completion and the scheduling of
// notifications happen on the main queue.
//
// Results: 2 (failed) when offline or when an exception ends the run (an open transaction is then
// committed, so the work done so far is kept); 1 (no data) outside the notification window; 0 (new
// data) after triggering, even when the triggering step was cut short by time or by a failed theater
// query. Flags are committed before anything is scheduled, and nothing is scheduled when that commit
// fails, so a notification is never sent twice.
//
// Debug lines go through QVLogger (function name and message, also into "MovieNotifications.log" in
// the documents directory) only while the logger's run-time override switches on the condition
// "kMovieNotificationDebug" or the file "MovieNotificationService".
class MovieNotificationService : public NSObject {
public:
    static constexpr double kRunDelaySeconds = 1;
    static constexpr double kWindowStartSeconds = 32400;  // 09:00:00
    static constexpr double kWindowEndSeconds = 75600;    // 21:00:00
    static constexpr double kReleaseWindowSeconds = 1209600;  // 14 days each way
    static constexpr int32_t kTheaterLimit = 1000;
    static constexpr size_t kTheatersPerMovie = 15;
    // How long a run waits for today's theaters before giving up with the timeout exception.
    static constexpr double kTheaterQueryTimeoutSeconds = 60;
    static constexpr char kLogFileName[] = "MovieNotifications.log";
    static constexpr char kDebugCondition[] = "kMovieNotificationDebug";
    static constexpr char kSourceFile[] = "Shared/Service/MovieNotificationService";

    using FetchCompletion = std::function<void(UIBackgroundFetchResult result)>;
    // Movie uid to the theaters that show it today (each once, at most 15, in the order of the list).
    using TheaterMap = std::map<std::string, Theaters, std::less<>>;

    // Made once, from any thread, over the shared favourites store and database; never destroyed.
    static std::shared_ptr<MovieNotificationService> sharedInstance();
    // A service of its own (tests and tools).
    static std::shared_ptr<MovieNotificationService> make(std::shared_ptr<FavoritesKVSManager> favorites,
                                                          std::shared_ptr<MovieNotificationDB> database);

    // The background-fetch run, a second from now; returns at once. The completion (when given) is
    // called once, on the main queue, with the result.
    void updateWithCompletionHandler(FetchCompletion completion);
    // The synchronizing run; returns at once. `done` (when given) runs on the run's thread at its end,
    // told whether the database was saved (false when the run failed or its file could not be written).
    void sync(std::function<void(bool saved)> done = {});
    // Schedules one local notification on the main queue (no fire date: delivered at once).
    void triggerNotificationWithMessage_movieId_type_fireDate(const std::string& message, const std::string& movieId,
                                                              const std::string& type, std::optional<NSDate> fireDate);

    // --- The steps of the runs (inside a run) ---
    // Answers whether the database's file was written.
    bool syncAndMigrateNotificationDB();
    void triggerNotifications();
    bool isWithinNotificationWindow() const;
    bool hasPotentialRemainingNotifications(const MovieNotificationDBEntry& entry) const;
    void clearCache();
    // The copy of the favourite movies this run works on, taken on first use.
    FavoritesKVSManager::Times favoriteMovies();

    // --- Conditions ---
    bool isPreOrderableOnBrivo(const Movie& movie);
    bool isOnBrivo(const Movie& movie);
    bool isWithinReleaseWindow(const Movie& movie);
    bool isInTheatersToday(const Movie& movie);
    bool shouldNotifyPreOrderableOnBrivo_notificationEntry(const Movie& movie, const MovieNotificationDBEntry& entry);
    bool shouldNotifyOnBrivo_notificationEntry(const Movie& movie, const MovieNotificationDBEntry& entry);
    bool shouldNotifyInTheaters_notificationEntry(const Movie& movie, const MovieNotificationDBEntry& entry);
    // The in-theaters alert text; nullopt when the movie does not show today.
    std::optional<std::string> inTheatersNotificationMessageForMovie(const Movie& movie);
    // Today's map, made once per run (the run's first use makes the theater query).
    TheaterMap moviesToTheatersForToday();
    TheaterMap moviesToTheatersForDate(NSDate date);
    // The theaters near the place in use on that day (up to 1000, unsorted): nullopt without a place in
    // use; raises the timeout exception when the query fails or gets no answer in time. Not on the
    // main thread, which answers it.
    std::optional<Theaters> theatersForDate(NSDate date);

    // How long theatersForDate waits (tests shorten it).
    void setTheaterQueryTimeout(double seconds);

    MovieNotificationService(std::shared_ptr<FavoritesKVSManager> favorites, std::shared_ptr<MovieNotificationDB> database);

private:
    template <class... Args>
    void debug(const char* function, std::string_view format, const Args&... args) const {
        auto logger = QVLogger::sharedLogger();
        if (logger->shouldOverrideCondition_file(kDebugCondition, kSourceFile))
            logger->logFunction_format(function, format, args...);
    }
    UIBackgroundFetchResult runUpdate();
    void beginRun() const;
    void commitOpenTransaction();
    // Out of background time: the debug line with the uid, then the timeout exception.
    void raiseIfOutOfTime(const char* function, std::string_view line, const std::string& uid) const;

    const std::shared_ptr<FavoritesKVSManager> favorites_;
    const std::shared_ptr<MovieNotificationDB> database_;

    // Held for a whole run: one run at a time.
    std::mutex runMutex_;
    // The run's caches and the time-out.
    mutable std::mutex cacheMutex_;
    std::optional<FavoritesKVSManager::Times> favoriteMovies_;
    std::optional<TheaterMap> moviesToTheatersForToday_;
    double theaterQueryTimeout_ = kTheaterQueryTimeoutSeconds;
};
