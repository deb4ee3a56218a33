#pragma once

#include "Actions/QVAction.h"
#include "GenericActionFactory.h"

// The entries of a theater's action sheet; the blocks read the Theater from the sheet's action object.
class TheaterActionFactory : public GenericActionFactory {
public:
    // Exactly one of these two is offered, by whether the theater is a favourite when the sheet asks.
    static QVActionRef addToFavorites();
    static QVActionRef removeFromFavorites();
};
