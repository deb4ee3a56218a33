#pragma once

#include <vector>

#include "Program/Tour.h"

// The tour's stops in the trailer player, for the device the program runs as: a content-host trailer
// paused at 3 seconds with its controls, and the HD/SD choice open over it.
std::vector<Tour::Stop> trailerTourStops();
