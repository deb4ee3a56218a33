#include "MovieFavorites.h"

bool isMovieUidAFavorite(std::string_view) { return false; }
