/*
 * Fills in what FavoritesUIActivity leaves to its subclasses for the removing case: the activity's
 * type, the change itself, passed on to FavoritesKVSManager by the movie's uid, and the reply to
 * the result.
 */
#include "RemoveFromFavoritesUIActivity.h"

#include "FavoritesKVSManager.h"
#include "Foundation/NSLog.h"
#include "ObjC/ObjCClass.h"

OBJC_REGISTER_CLASS(RemoveFromFavoritesUIActivity, FavoritesUIActivity);

namespace {

constexpr char kRemoveFromFavoritesActivityType[] = "com.kestrum.trailers.RemoveFromFavorites";

}  // namespace

UIActivityType RemoveFromFavoritesUIActivity::activityType() const { return kRemoveFromFavoritesActivityType; }

// The notification's payload is not read; its arrival is only logged.
void RemoveFromFavoritesUIActivity::retrieved(const NSNotification&) { NSLog("Removed from favorites complete."); }

void RemoveFromFavoritesUIActivity::changeFavorite(FavoritesKVSManager& favorites, const std::string& uid) {
    favorites.removeFavoriteMovie(uid);
}
