#pragma once

#include <cstddef>

#include "Annotations/AEHighlight.h"
#include "UIKit/UIImage.h"

// Recently made line images, shared between lines that would draw the same pixels. An excerpt label
// makes its highlight afresh every time it draws (a theme change, a cell scrolled back into view, a
// list of excerpts whose selections have the same width at the same place), and the image is most
// of what drawing a label costs. An image is a pure function of the line's geometry and flags, the
// highlight's style and direction, the day/night flag, the pass mode and the screen's scale, so those
// values are the key. Lines that carry their own text image (multiply image) are never shared.
// Any thread; images are immutable once made.
class AEHighlightImageCache {
public:
    // What AEHighlightRenderingController::imageForLine_ofHighlight_invertedContent_isVertical_useSinglePass
    // makes for these values, made once while it stays in the cache.
    static UIImageRef imageForLine_ofHighlight_invertedContent_useSinglePass(const AEHighlightLine& line, const AEHighlight& highlight,
                                                                            bool inverted, bool singlePass);
    static void removeAllImages();
    // The bitmaps kept at most; the least recently used go first.
    static constexpr size_t kByteLimit = 4u << 20;
    static size_t imageCount();
    static size_t byteCount();
};
