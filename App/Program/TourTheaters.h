#pragma once

#include <vector>

#include "Program/Tour.h"

// The theater screens' stops of the tour, with the device at a sample town: the In Theaters lists
// under the open location bar and its map, the movies, a place searched by postal code, a
// theater's showtimes and (phone) its details, and the prompt shown while no place is known.
std::vector<Tour::Stop> theaterTourStops();
