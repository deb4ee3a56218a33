/*
 * Keeps two replaceable predicates, one for movies and one for theaters, behind a single mutex. A
 * pointer to member selects the slot, so both kinds share the same reading and installing code.
 * Questions copy the predicate out under the lock and call the copy afterwards, so a lookup being
 * replaced meanwhile stays alive until its call returns.
 */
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
    // Not deleted, so questions asked during static destruction still find a live mutex.
    static auto* state = new Lookups;
    return *state;
}

Lookup installedLookup(Lookup Lookups::*which) {
    std::lock_guard lock(lookups().mutex);
    return lookups().*which;
}

bool ask(Lookup Lookups::*which, std::string_view uid) {
    // Called outside the lock: a lookup may take locks of its own (the favourites store's).
    const Lookup lookup = installedLookup(which);
    // Calling an empty std::function would throw, so emptiness is tested first and answers false.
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

std::function<bool(std::string_view uid)> favoriteMovieLookup() { return installedLookup(&Lookups::movie); }

std::function<bool(std::string_view uid)> favoriteTheaterLookup() { return installedLookup(&Lookups::theater); }
