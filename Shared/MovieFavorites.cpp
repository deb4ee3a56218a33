#include "MovieFavorites.h"

#include <mutex>

namespace {

std::mutex& lookupMutex() {
    static auto* mutex = new std::mutex;
    return *mutex;
}

std::function<bool(std::string_view)>& theaterLookup() {
    static auto* lookup = new std::function<bool(std::string_view)>;
    return *lookup;
}

}  // namespace

bool isMovieUidAFavorite(std::string_view) { return false; }

bool isTheaterUidAFavorite(std::string_view uid) {
    std::function<bool(std::string_view)> lookup;
    {
        std::lock_guard lock(lookupMutex());
        lookup = theaterLookup();
    }
    return lookup && lookup(uid);
}

void setFavoriteTheaterLookup(std::function<bool(std::string_view uid)> lookup) {
    std::lock_guard lock(lookupMutex());
    theaterLookup() = std::move(lookup);
}
