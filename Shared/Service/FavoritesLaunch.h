#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

// What the application's launch does for favourites, once per process: on the background-priority
// global queue, makes FavoritesKVSManager::sharedInstance() (which reads the cloud key-value store and
// installs the model's favourite lookups) and registers the favourite-movie listener that asks
// MovieNotificationService::sharedInstance() to synchronize its database whenever the favourite
// movies change while the application is not in the background; then starts favourites sync
// (startFavoritesSync). Returns at once; `started` (when given) runs on that queue once the listener
// is registered. Later calls do nothing but `started`.
void startFavoritesAtLaunch(std::function<void()> started = {});

// The sync server favourites go through: MB_SYNC_SERVER, else the one the store account signed in
// to; empty when none.
std::string favoritesSyncServer();

// When a sync server is configured and a store account is signed in, keeps the cloud key-value
// store's four favourites keys in step with the server (QVCloudSyncUbiquitousStoreRemote, read every
// MB_SYNC_INTERVAL seconds, 5 by default). Without one the store stays the shared file it is. Once
// per process.
void startFavoritesSync();

// The seconds between reads of the favourites from the sync server that MB_SYNC_INTERVAL takes.
constexpr double kShortestFavoritesSyncInterval = 1;
constexpr double kLongestFavoritesSyncInterval = 86400;  // a day

// MB_SYNC_INTERVAL's value: a plain decimal number of seconds from kShortestFavoritesSyncInterval to
// kLongestFavoritesSyncInterval; nullopt for anything else (a word, a sign, spaces, infinity, NaN).
std::optional<double> parsedFavoritesSyncInterval(std::string_view text);
