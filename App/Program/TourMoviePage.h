#pragma once

#include <vector>

#include "Program/Tour.h"

// The tour's stops on movie pages, for the device the program runs as: each section of a movie from
// the content host (on a tablet the details in both orientations), and its gallery.
std::vector<Tour::Stop> moviePageTourStops();
