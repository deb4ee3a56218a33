#pragma once

#include <vector>

#include "Program/Tour.h"

// The tour's stops on a movie's showtimes, with the device at a sample town: In Theaters on both
// segments with a row open (on a tablet the theater and movie panes; on a phone the theater's page
// and the movie page scrolled to its showtimes), the tablet's Showtimes screen, and a showtimes list
// with no theater and after a failed fetch. The last stop leaves the device without a place again.
std::vector<Tour::Stop> showtimesTourStops();
