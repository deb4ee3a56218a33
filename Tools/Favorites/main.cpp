// favorites: the favourites store and the notification service from the command line. Every instance
// signed into the same cloud account (MB_CLOUD_ACCOUNT, under MB_CLOUD_ROOT) shares the favourites;
// the notification database lives in the documents directory ($XDG_DATA_HOME/moviebrowser/Documents).
#include <cctype>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "AppSettings.h"
#include "CoreLocation/CLLocation.h"
#include "CoreLocation/CLLocationSettings.h"
#include "CoreLocation/CLPlacemark.h"
#include "FavoritesKVSManager.h"
#include "Foundation/NSRunLoop.h"
#include "Foundation/NSString.h"
#include "Foundation/NSUbiquitySettings.h"
#include "LocationDateManager.h"
#include "Movie.h"
#include "Networking/QVXReachability.h"
#include "Service/MovieNotificationService.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UILocalNotification.h"
#include "System/ProcessShutdown.h"

namespace {

constexpr char kUsage[] =
    "usage: favorites add movie|theater UID\n"
    "       favorites remove movie|theater UID\n"
    "       favorites list\n"
    "       favorites watch [--seconds N]   (N: 0 to 86400; without it, until interrupted)\n"
    "       favorites fetch --at HH:MM[:SS] [--near LATITUDE,LONGITUDE]\n"
    "The cloud account is MB_CLOUD_ACCOUNT (empty: signed out), its folder is under MB_CLOUD_ROOT;\n"
    "the content host is MB_CONTENT_HOST.\n";

volatile std::sig_atomic_t interrupted = 0;

int usage(const std::string& problem) {
    if (!problem.empty()) std::cerr << "favorites: " << problem << "\n";
    std::cerr << kUsage;
    return 2;
}

// Runs the main loop until the condition holds, the time passes or the user interrupts.
bool runUntil(const std::function<bool()>& condition, double seconds) {
    const auto end = MonotonicClock::now() + std::chrono::duration_cast<MonotonicClock::duration>(std::chrono::duration<double>(seconds));
    while (!condition()) {
        if (interrupted || MonotonicClock::now() >= end) return condition();
        NSRunLoop::mainRunLoop()->runOnceBefore(std::min(end, MonotonicClock::now() + std::chrono::milliseconds(100)));
    }
    return true;
}

std::string joined(const FavoritesKVSManager::Times& times) {
    std::string text;
    for (const auto& [uid, time] : times) text += (text.empty() ? "" : ", ") + uid;
    return text.empty() ? "(none)" : text;
}

// Prints the favourites, unless they read as they did the last time (both listeners fire for one merge).
void printFavorites(const FavoritesKVSManager& favorites) {
    static std::mutex mutex;
    static std::string last;
    const std::string text = "favorite movies: " + joined(favorites.favoriteMovies()) +
                             "\nfavorite theaters: " + joined(favorites.favoriteTheaters()) + "\n";
    std::lock_guard lock(mutex);
    if (text == last) return;
    last = text;
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
}

// Waits for the notification service's synchronizing run, so a new favourite gets its database entry.
// Answers whether the database was saved.
bool syncNotifications() {
    std::atomic<bool> done{false}, saved{false};
    MovieNotificationService::sharedInstance()->sync([&](bool written) {
        saved = written;
        done = true;
        NSRunLoop::mainRunLoop()->wakeUp();
    });
    return runUntil([&] { return done.load(); }, 120) && saved;
}

// The longest `watch --seconds` (a day): without the option it watches until interrupted.
constexpr int kLongestWatch = 86400;

// A `watch --seconds` value: a plain number of seconds from 0 to kLongestWatch.
std::optional<double> watchSeconds(const std::string& text) {
    if (text.empty() || std::isspace(static_cast<unsigned char>(text.front()))) return std::nullopt;
    char* end = nullptr;
    const double seconds = std::strtod(text.c_str(), &end);
    if (*end || !std::isfinite(seconds) || seconds < 0 || seconds > kLongestWatch) return std::nullopt;
    return seconds;
}

// "HH:MM" or "HH:MM:SS" as seconds after midnight.
std::optional<int> parseTime(const std::string& text) {
    int h = 0, m = 0, s = 0;
    char extra = 0;
    const int n = std::sscanf(text.c_str(), "%d:%d:%d%c", &h, &m, &s, &extra);
    if ((n != 2 && n != 3) || h < 0 || h > 23 || m < 0 || m > 59 || s < 0 || s > 59) return std::nullopt;
    return h * 3600 + m * 60 + s;
}

int fetch(std::optional<int> at, std::optional<CLLocationCoordinate2D> near) {
    if (at) {
        // The wall clock runs on from that local time today.
        const NSDate real = NSDate::date();
        const double offset =
            LocationDateManager::dateAsOnlyDay(real).dateByAddingTimeInterval(*at).timeIntervalSinceDate(real);
        NSDate::setClock([offset] {
            return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count() -
                   NSDate::kTimeIntervalSince1970 + offset;
        });
    }
    if (near) {
        LocationDateManager::sharedInstance()->setPlacemark(std::make_shared<CLPlacemark>(
            CLLocation::initWithLatitude_longitude(near->latitude, near->longitude), CLPlacemark::Fields{}));
    }
    auto application = UIApplication::sharedApplication();
    int delivered = 0;
    application->setLocalNotificationPresenter([&delivered](const std::shared_ptr<UILocalNotification>& notification) {
        ++delivered;
        std::printf("notification: %s %s: %s\n", notification->userInfo()[MovieNotificationTypeKey].stringValue().c_str(),
                    notification->userInfo()[MovieNotificationUIDKey].stringValue().c_str(),
                    notification->alertBody().c_str());
        std::fflush(stdout);
    });
    application->simulateStateChange(UIApplicationStateBackground);
    std::optional<UIBackgroundFetchResult> result;
    MovieNotificationService::sharedInstance()->updateWithCompletionHandler([&](UIBackgroundFetchResult r) { result = r; });
    if (!runUntil([&] { return result.has_value(); }, 170)) {
        std::fprintf(stderr, "favorites: the fetch did not finish\n");
        return 1;
    }
    runUntil([] { return false; }, 0.2);  // deliveries come in the next turns
    static constexpr const char* kNames[] = {"new data", "no data", "failed"};
    std::printf("result: %d (%s), %d notification(s)\n", static_cast<int>(*result), kNames[*result], delivered);
    return 0;
}

int run(const std::vector<std::string>& args) {
    if (args.empty()) return usage("");
    if (args[0] == "--help" || args[0] == "-h") {
        std::cout << kUsage;
        return 0;
    }
    std::signal(SIGINT, [](int) { interrupted = 1; });
    std::signal(SIGTERM, [](int) { interrupted = 1; });
    // The network check asks the content host's machine, as the application does.
    QVXReachability::setInternetProbeHostName(AppSettings::probeHostName());

    const std::string& command = args[0];
    if (command == "add" || command == "remove") {
        if (args.size() != 3 || (args[1] != "movie" && args[1] != "theater") || args[2].empty())
            return usage(command + " needs movie or theater and a uid");
        // The store keeps text only: such a uid could never be stored nor match a stored one.
        if (!NSString::isValidUTF8(args[2])) return usage("the uid is not valid UTF-8 text");
        // Nor one holding a control character XML forbids (the store is an XML property list). Removing
        // one takes it: a store from an older build may hold it, and removing it lets the store be saved.
        if (const auto forbidden = NSString::characterXMLForbids(args[2]); forbidden && command == "add")
            return usage("the uid holds " + NSString::codePointName(*forbidden) + ", a character the favourites cannot keep");
        auto favorites = FavoritesKVSManager::sharedInstance();
        const bool movie = args[1] == "movie";
        NSError error;
        bool saved = false;
        if (command == "add")
            saved = movie ? favorites->addFavoriteMovie(args[2], &error) : favorites->addFavoriteTheater(args[2], &error);
        else
            saved = movie ? favorites->removeFavoriteMovie(args[2], &error) : favorites->removeFavoriteTheater(args[2], &error);
        // A change that did not reach the file is gone when this process ends: say so instead of
        // showing a list that only this process ever held.
        if (!saved) {
            std::fprintf(stderr, "favorites: the change was not saved: %s\n", error.localizedDescription().c_str());
            return 1;
        }
        if (movie && !syncNotifications()) {
            std::fprintf(stderr, "favorites: the notification database was not saved (see the log)\n");
            return 1;
        }
        printFavorites(*favorites);
        return 0;
    }
    if (command == "list") {
        if (args.size() != 1) return usage("list takes no arguments");
        printFavorites(*FavoritesKVSManager::sharedInstance());
        return 0;
    }
    if (command == "watch") {
        double seconds = 1e9;  // until interrupted
        if (args.size() == 2 && args[1] == "--seconds") return usage("--seconds needs a value");
        if (args.size() == 3 && args[1] == "--seconds") {
            auto given = watchSeconds(args[2]);
            if (!given) return usage("--seconds takes a number from 0 to " + std::to_string(kLongestWatch) + ", not \"" + args[2] + "\"");
            seconds = *given;
        } else if (args.size() != 1) {
            return usage("watch takes only --seconds N");
        }
        auto favorites = FavoritesKVSManager::sharedInstance();
        printFavorites(*favorites);
        // Every change, made here or arriving from another instance, reaches the listeners.
        std::weak_ptr<FavoritesKVSManager> weak = favorites;
        auto print = [weak](const auto&) {
            if (auto manager = weak.lock()) printFavorites(*manager);
        };
        favorites->addFavoriteMovieChangeListener(print);
        favorites->addFavoriteTheaterChangeListener(print);
        runUntil([] { return false; }, seconds);
        return 0;
    }
    if (command == "fetch") {
        std::optional<int> at;
        std::optional<CLLocationCoordinate2D> near;
        for (size_t i = 1; i < args.size(); i += 2) {
            if (i + 1 >= args.size()) return usage(args[i] + " needs a value");
            if (args[i] == "--at") {
                if (!(at = parseTime(args[i + 1]))) return usage("--at takes HH:MM or HH:MM:SS");
            } else if (args[i] == "--near") {
                if (!(near = CLLocationSettings::parsePosition(args[i + 1]))) return usage("--near takes LATITUDE,LONGITUDE");
            } else {
                return usage("unknown option " + args[i]);
            }
        }
        return fetch(at, near);
    }
    return usage("unknown command " + command);
}

}  // namespace

int main(int argc, char** argv) {
    // Worker threads (listings of favourites, the store's watcher) may still be busy: the work that
    // can be ended in order is, and the process ends without tearing its statics down under the rest.
    const int code = ProcessShutdown::runMain("favorites", [&] { return run(std::vector<std::string>(argv + 1, argv + argc)); });
    std::fflush(nullptr);
    std::_Exit(code);
}
