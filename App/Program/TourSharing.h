#pragma once

#include <vector>

#include "Program/Tour.h"

// The tour's stops for sharing and the store: a movie page's share sheet (presented on a phone, in a
// popover from the share button on a tablet) and a movie's store page opened from its page.
std::vector<Tour::Stop> sharingTourStops();
