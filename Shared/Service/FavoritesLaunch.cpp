#include "Service/FavoritesLaunch.h"

#include <mutex>

#include "BackgroundUtil.h"
#include "Dispatch/Dispatch.h"
#include "FavoritesKVSManager.h"
#include "Service/MovieNotificationService.h"

void startFavoritesAtLaunch(std::function<void()> started) {
    dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_BACKGROUND, 0), [started = std::move(started)] {
        static std::once_flag once;
        std::call_once(once, [] {
            FavoritesKVSManager::sharedInstance()->addFavoriteMovieChangeListener([](const auto&) {
                if (!BackgroundUtil::isBackgroundTimeLimited()) MovieNotificationService::sharedInstance()->sync();
            });
        });
        if (started) started();
    });
}
