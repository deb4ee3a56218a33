#pragma once

#include <vector>

#include "Gallery/GalleryPages.h"

// `pages` followed by the pages of the child transitions (cross-fade, fade-in, slide, flip, box
// flip), the modal slide and the flip transition controller.
std::vector<GalleryPage> withTransitionPages(std::vector<GalleryPage> pages);
