#pragma once

#include <functional>
#include <string_view>

// Whether the user marked the movie of this uid as a favourite. The one place the model asks the
// favourites store; answers false until that store exists.
bool isMovieUidAFavorite(std::string_view uid);

// Whether the user marked the theater of this uid as a favourite: the lookup installed with
// setFavoriteTheaterLookup (the favourites store, or a test), false without one. Safe from any thread.
bool isTheaterUidAFavorite(std::string_view uid);
// An empty lookup removes it.
void setFavoriteTheaterLookup(std::function<bool(std::string_view uid)> lookup);
