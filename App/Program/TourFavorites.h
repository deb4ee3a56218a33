#pragma once

#include <vector>

#include "Program/Tour.h"

// The Favorites and Calendar tabs' stops of the tour: favourite theaters (with their movie strips)
// and favourite movies added through the favourites store, both segments, editing with its delete
// controls and badges, the empty state (the tab over an empty store of its own);
// then the release calendar at the current week and filtered by a genre.
std::vector<Tour::Stop> favoritesTourStops();
