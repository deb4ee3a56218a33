#pragma once

#include "Actions/QVAction.h"
#include "GenericActionFactory.h"

// The entries of a movie's action sheet. Each call makes a new action whose blocks read the movie
// (a MovieSummary) from the sheet's action object; an action object of another kind is offered
// nothing and changes nothing.
class MovieActionFactory : public GenericActionFactory {
public:
    // Always offered: fetches the full movie and asks the shared player for its latest trailer
    // (the player is asked even when the fetch finds nothing, and decides itself).
    static QVActionRef playTrailer();
    // Offered while the movie is in theaters; picking it does nothing for now.
    static QVActionRef showtimes();
    // Exactly one of these two is offered, by whether the movie is a favourite when the sheet asks.
    static QVActionRef addToFavorites();
    static QVActionRef removeFromFavorites();
};
