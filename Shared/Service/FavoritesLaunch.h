#pragma once

#include <functional>

// What the application's launch does for favourites, once per process: on the background-priority
// global queue, makes FavoritesKVSManager::sharedInstance() (which reads the cloud key-value store and
// installs the model's favourite lookups) and registers the favourite-movie listener that asks
// MovieNotificationService::sharedInstance() to synchronize its database whenever the favourite
// movies change while the application is not in the background. Returns at once; `started` (when
// given) runs on that queue once the listener is registered. Later calls do nothing but `started`.
void startFavoritesAtLaunch(std::function<void()> started = {});
