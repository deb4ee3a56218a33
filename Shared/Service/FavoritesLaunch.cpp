/*
 * Connects favourites to their two followers at launch: the notification service, through a change
 * listener, and the sync server, through a remote attached to the key-value store.
 * startFavoritesAtLaunch does its work on a background queue and calls startFavoritesSync there.
 * Each has its own once flag, so a direct call to startFavoritesSync also counts as the single
 * start. Server and interval come from the environment first, with the store account or a default
 * behind them.
 */
#include "Service/FavoritesLaunch.h"

#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>

#include "BackgroundUtil.h"
#include "CloudSync/QVCloudSyncController.h"
#include "CloudSync/QVCloudSyncErrorAlertDelegate.h"
#include "CloudSync/QVCloudSyncUbiquitousStoreRemote.h"
#include "Dispatch/Dispatch.h"
#include "FavoritesKVSManager.h"
#include "Foundation/NSLog.h"
#include "Foundation/NSUbiquitousKeyValueStore.h"
#include "Service/MovieNotificationService.h"
#include "StoreServices/StoreAccountStore.h"

namespace {

// The program refuses a bad MB_SYNC_INTERVAL before it starts; any other host gets the default.
double syncInterval() {
    const char* text = std::getenv("MB_SYNC_INTERVAL");
    const auto seconds = text ? parsedFavoritesSyncInterval(text) : std::nullopt;
    return seconds.value_or(QVCloudSyncUbiquitousStoreRemote::kDefaultInterval);
}

}  // namespace

std::optional<double> parsedFavoritesSyncInterval(std::string_view text) {
    // Digits with at most one point: no sign, exponent, spaces or words such as "inf" and "nan".
    if (text.empty() || text.find_first_not_of("0123456789.") != std::string_view::npos ||
        text.find('.') != text.rfind('.') || text.find_first_of("0123456789") == std::string_view::npos)
        return std::nullopt;
    // The view need not end in a null character, which strtod requires, hence the copy into a
    // string.
    const double seconds = std::strtod(std::string(text).c_str(), nullptr);
    // Both limits are accepted: "1" and "86400" pass, "0.5" and "86400.5" do not. A digit string
    // too long for a double becomes infinity and fails here too.
    if (seconds < kShortestFavoritesSyncInterval || seconds > kLongestFavoritesSyncInterval) return std::nullopt;
    return seconds;
}

std::string favoritesSyncServer() {
    // A variable that is set but empty counts as not set, and the account's server is used.
    if (const char* server = std::getenv("MB_SYNC_SERVER"); server && *server) return server;
    auto account = StoreAccountStore::defaultStore()->activeAccount();
    return account ? account->server : std::string();
}

void startFavoritesSync() {
    static std::once_flag once;
    // The early returns below also use up the one call: if no account is signed in now, signing in
    // later does not start sync in this process.
    std::call_once(once, [] {
        std::string server = favoritesSyncServer();
        auto account = StoreAccountStore::defaultStore()->activeAccount();
        if (server.empty() || !account) return;
        while (!server.empty() && server.back() == '/') server.pop_back();
        // The account's secret goes only to the server it signed in to.
        if (!account->isSignedInTo(server)) {
            NSLog("Favourites sync is off: %@ is signed in to %@, not to %@", account->accountName, account->server, server);
            return;
        }
        auto controller = std::make_shared<QVCloudSyncController>();
        // Errors only the user can mend (refused credentials, another account) are shown as alerts.
        static auto* alerts = new std::shared_ptr<QVCloudSyncErrorAlertDelegate>(std::make_shared<QVCloudSyncErrorAlertDelegate>());
        controller->setDelegate(*alerts);
        controller->setDefaultDomain(std::string(QVCloudSyncUbiquitousStoreRemote::kDefaultDomain));
        // Trailing slashes were removed above; a server ending in "/" would otherwise give
        // "//sync/get".
        controller->setDefaultGetURL(NSURL::URLWithString(server + "/sync/get"));
        controller->setDefaultSetURL(NSURL::URLWithString(server + "/sync/set"));
        // A new process has no session yet: its first request carries the account's credentials.
        controller->authenticationController()->setShouldAuthenticate(true);
        // Allocated once and never freed, so the remote lasts as long as the process and is not
        // destroyed during exit.
        static auto* remote = new std::shared_ptr<QVCloudSyncUbiquitousStoreRemote>(
            std::make_shared<QVCloudSyncUbiquitousStoreRemote>(
                NSUbiquitousKeyValueStore::defaultStore(), controller,
                std::vector<std::string>{kFavoriteMoviesKey, kFavoriteTheatersKey, kRecentlyRemovedMoviesKey,
                                         kRecentlyRemovedTheatersKey}));
        (*remote)->start(syncInterval());
    });
}

void startFavoritesAtLaunch(std::function<void()> started) {
    dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_BACKGROUND, 0), [started = std::move(started)] {
        static std::once_flag once;
        // A second caller waits here until the first has finished, so its callback too runs with
        // the listener in place.
        std::call_once(once, [] {
            // Registered before sync starts, so that changes the server brings in find the
            // listener waiting.
            FavoritesKVSManager::sharedInstance()->addFavoriteMovieChangeListener([](const auto&) {
                // A change made while background time is limited is skipped, not saved for later.
                if (!BackgroundUtil::isBackgroundTimeLimited()) MovieNotificationService::sharedInstance()->sync();
            });
            startFavoritesSync();
        });
        // Outside the once block, so each call's callback runs, not just the first one's.
        if (started) started();
    });
}
