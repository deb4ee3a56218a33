#include "Service/FavoritesLaunch.h"

#include <cstdlib>
#include <memory>
#include <mutex>

#include "BackgroundUtil.h"
#include "CloudSync/QVCloudSyncController.h"
#include "CloudSync/QVCloudSyncUbiquitousStoreRemote.h"
#include "Dispatch/Dispatch.h"
#include "FavoritesKVSManager.h"
#include "Foundation/NSUbiquitousKeyValueStore.h"
#include "Service/MovieNotificationService.h"
#include "StoreServices/StoreAccountStore.h"

namespace {

double syncInterval() {
    const char* text = std::getenv("MB_SYNC_INTERVAL");
    double seconds = text ? std::atof(text) : 0;
    return seconds > 0 ? seconds : 5;
}

}  // namespace

std::string favoritesSyncServer() {
    if (const char* server = std::getenv("MB_SYNC_SERVER"); server && *server) return server;
    auto account = StoreAccountStore::defaultStore()->activeAccount();
    return account ? account->server : std::string();
}

void startFavoritesSync() {
    static std::once_flag once;
    std::call_once(once, [] {
        std::string server = favoritesSyncServer();
        if (server.empty() || !StoreAccountStore::defaultStore()->activeAccount()) return;
        while (server.back() == '/') server.pop_back();
        auto controller = std::make_shared<QVCloudSyncController>();
        controller->setDefaultDomain(std::string(QVCloudSyncUbiquitousStoreRemote::kDefaultDomain));
        controller->setDefaultGetURL(NSURL::URLWithString(server + "/sync/get"));
        controller->setDefaultSetURL(NSURL::URLWithString(server + "/sync/set"));
        // A new process has no session yet: its first request carries the account's credentials.
        controller->authenticationController()->setShouldAuthenticate(true);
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
        std::call_once(once, [] {
            FavoritesKVSManager::sharedInstance()->addFavoriteMovieChangeListener([](const auto&) {
                if (!BackgroundUtil::isBackgroundTimeLimited()) MovieNotificationService::sharedInstance()->sync();
            });
            startFavoritesSync();
        });
        if (started) started();
    });
}
