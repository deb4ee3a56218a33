#pragma once

#include <vector>

#include "Program/Tour.h"

// The tour's stops in the UI kit gallery: every state of the pages of the framework's labels and
// controls, containers and child transitions, shown in the gallery's own window over the launched
// application and pictured as the gallery's snapshots are (media clock frozen, an animation's state
// taken its fixed time after the page starts it). Pictures are named
// "<device>-UIKitGallery-<page>-<state>.png".
std::vector<Tour::Stop> uikitTourStops();
