#pragma once

#include <functional>
#include <string_view>

// How the model asks the favourites store whether a movie or a theater is a favourite. The store
// (FavoritesKVSManager::sharedInstance) installs both lookups when it is made; tests may install
// their own. Without a lookup the answer is false. Safe from any thread.
bool isMovieUidAFavorite(std::string_view uid);
bool isTheaterUidAFavorite(std::string_view uid);
// An empty lookup removes it.
void setFavoriteMovieLookup(std::function<bool(std::string_view uid)> lookup);
void setFavoriteTheaterLookup(std::function<bool(std::string_view uid)> lookup);
// The lookups installed now (empty when none is), so that whoever replaces them can put them back.
std::function<bool(std::string_view uid)> favoriteMovieLookup();
std::function<bool(std::string_view uid)> favoriteTheaterLookup();
