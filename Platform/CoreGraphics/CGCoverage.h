#pragma once

#include <cstddef>
#include <cstdint>

#include "CoreGraphics/CGContext.h"

// Coverage kept from an earlier drawing, laid on whole device pixels: 8-bit samples (0 covers
// nothing, 255 all), the first row the topmost. Small shapes drawn again and again (a map's town
// dots and names) keep their coverage once and are painted from it, instead of being rasterized or
// laid out every frame.
struct CGCoverageBlock {
    const uint8_t* samples = nullptr;
    size_t width = 0, height = 0, bytesPerRow = 0;
    // The device point of the block's top-left corner, in whole pixels. Device space has y upward,
    // so the block reaches down from it.
    long x = 0, y = 0;
    // Straight (not premultiplied) red, green, blue and alpha.
    CGFloat color[4] = {0, 0, 0, 1};
};

// Paints each block's colour through its coverage, in order, as filling a shape with that coverage
// would: the context's clip, alpha, blend mode, shadow and mask clip apply. Where nothing but plain
// source-over of an opaque colour applies on a bitmap Cairo draws in directly, the blocks are
// composed straight into the pixels (the same arithmetic as a Cairo fill); otherwise each block goes
// through Cairo. Samples outside the bitmap are left out.
void CGContextFillCoverageBlocks(const CGContextRef& c, const CGCoverageBlock* blocks, size_t count);
