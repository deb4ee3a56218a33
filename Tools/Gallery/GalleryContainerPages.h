#pragma once

#include <vector>

#include "Gallery/GalleryPages.h"

// The pages of the container controllers and the quick-scroll table: quicktable, popup, searchbar,
// split, splitpop, segmentedview.
std::vector<GalleryPage> galleryContainerPages();
