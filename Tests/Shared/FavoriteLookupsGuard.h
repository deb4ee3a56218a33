#pragma once

#include <functional>
#include <string_view>

#include "MovieFavorites.h"

// Keeps the model's favourite lookups of the moment it is made and puts them back when it goes, so
// a test may install lookups of its own (or the favourites store's) without leaving them to the
// tests after it: they are process-wide, and a test that finds another's lookup answers from it.
class FavoriteLookupsGuard {
public:
    FavoriteLookupsGuard() : movie_(favoriteMovieLookup()), theater_(favoriteTheaterLookup()) {}
    ~FavoriteLookupsGuard() {
        setFavoriteMovieLookup(std::move(movie_));
        setFavoriteTheaterLookup(std::move(theater_));
    }
    FavoriteLookupsGuard(const FavoriteLookupsGuard&) = delete;
    FavoriteLookupsGuard& operator=(const FavoriteLookupsGuard&) = delete;

private:
    std::function<bool(std::string_view)> movie_;
    std::function<bool(std::string_view)> theater_;
};
