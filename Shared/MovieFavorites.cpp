#include "MovieFavorites.h"

#include <mutex>

namespace {

using Lookup = std::function<bool(std::string_view)>;

struct Lookups {
    std::mutex mutex;
    Lookup movie;
    Lookup theater;
};

Lookups& lookups() {
    static auto* state = new Lookups;
    return *state;
}

bool ask(Lookup Lookups::*which, std::string_view uid) {
    Lookup lookup;
    {
        std::lock_guard lock(lookups().mutex);
        lookup = lookups().*which;
    }
    return lookup && lookup(uid);
}

void install(Lookup Lookups::*which, Lookup lookup) {
    std::lock_guard lock(lookups().mutex);
    lookups().*which = std::move(lookup);
}

}  // namespace

bool isMovieUidAFavorite(std::string_view uid) { return ask(&Lookups::movie, uid); }

bool isTheaterUidAFavorite(std::string_view uid) { return ask(&Lookups::theater, uid); }

void setFavoriteMovieLookup(std::function<bool(std::string_view uid)> lookup) {
    install(&Lookups::movie, std::move(lookup));
}

void setFavoriteTheaterLookup(std::function<bool(std::string_view uid)> lookup) {
    install(&Lookups::theater, std::move(lookup));
}
