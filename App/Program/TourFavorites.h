#pragma once

#include <vector>

#include "Program/Tour.h"

// The Favorites and Calendar tabs' stops of the tour: favourite theaters (with their movie strips)
// and favourite movies added through the favourites store, both segments, editing with its delete
// controls and badges, the empty state (which also clears the favourites for the stops after it);
// then the release calendar at the current week and filtered by a genre (on a tablet also scrolled
// down under its header row).
std::vector<Tour::Stop> favoritesTourStops();
