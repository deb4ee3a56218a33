#pragma once

#include <memory>

#include "CoreGraphics/CGGeometry.h"

class UIImage;

// The picture the developer player shows for sound that has no artwork of its own (no chapter
// picture and no cover): a pair of beamed notes on a dark blue gradient, square.
class MediaPlayerArtwork {
public:
    // Made once per side length (points at scale 1).
    static std::shared_ptr<UIImage> generic(CGFloat side = 600);
};
