#pragma once

#include <string_view>

// Whether the user marked the movie of this uid as a favourite. The one place the model asks the
// favourites store; answers false until that store exists.
bool isMovieUidAFavorite(std::string_view uid);
