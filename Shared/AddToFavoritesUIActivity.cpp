/*
 * Supplies the adding variant of FavoritesUIActivity: its type string, the manager call that adds
 * a movie by uid, and a log line on the notification.
 */
#include "AddToFavoritesUIActivity.h"

#include "FavoritesKVSManager.h"
#include "Foundation/NSLog.h"
#include "ObjC/ObjCClass.h"

OBJC_REGISTER_CLASS(AddToFavoritesUIActivity, FavoritesUIActivity);

namespace {

constexpr char kAddToFavoritesActivityType[] = "com.kestrum.trailers.AddToFavorites";

}  // namespace

UIActivityType AddToFavoritesUIActivity::activityType() const { return kAddToFavoritesActivityType; }

// The notification is not read, so the logged text is the same for each one.
void AddToFavoritesUIActivity::retrieved(const NSNotification&) { NSLog("Favorite added done"); }

void AddToFavoritesUIActivity::changeFavorite(FavoritesKVSManager& favorites, const std::string& uid) {
    favorites.addFavoriteMovie(uid);
}
