#pragma once

#include <vector>

#include "Program/Tour.h"

// The tour's stops on movie pages, for the device the program runs as: each section of a movie from
// the content host (on a tablet the details in both orientations), its gallery, and the critic reviews
// of a movie with some and of one without.
std::vector<Tour::Stop> moviePageTourStops();
