#pragma once

#include "FavoritesUIActivity.h"

// The share sheet's "Add Movie to Favorites": adds the movie to the favourites.
class AddToFavoritesUIActivity : public FavoritesUIActivity {
public:
    // "com.kestrum.trailers.AddToFavorites"
    UIActivityType activityType() const override;
    std::string activityTitle() const override { return "Add Movie to Favorites"; }
    void retrieved(const NSNotification& notification) override;

protected:
    void changeFavorite(FavoritesKVSManager& favorites, const std::string& uid) override;
};
