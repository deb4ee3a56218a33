#pragma once

#include <vector>

#include "Program/Tour.h"

// The tour's stops for the featured screen (with its slideshow, in both orientations on a tablet),
// its genre picker, its search overlay with results and with none, and each top chart.
std::vector<Tour::Stop> browsingTourStops();
