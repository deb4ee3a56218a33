#pragma once

#include "FavoritesUIActivity.h"

// The share sheet's "Remove from Favorites": removes the movie from the favourites.
class RemoveFromFavoritesUIActivity : public FavoritesUIActivity {
public:
    // "com.kestrum.trailers.RemoveFromFavorites"
    UIActivityType activityType() const override;
    std::string activityTitle() const override { return "Remove from Favorites"; }
    void retrieved(const NSNotification& notification) override;

protected:
    void changeFavorite(FavoritesKVSManager& favorites, const std::string& uid) override;
};
