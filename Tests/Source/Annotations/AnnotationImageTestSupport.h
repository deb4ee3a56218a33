#pragma once

#include <array>
#include <cstdint>

#include "CoreGraphics/CGImage.h"
#include "UIKit/UIImage.h"

namespace annotation_tests {

// A pixel of an image (premultiplied, as stored) as red, green, blue, alpha; x and y in pixels
// from the top left.
inline std::array<int, 4> pixelAt(const UIImage& image, size_t x, size_t y) {
    const CGImageRef& cg = image.CGImage();
    const std::vector<uint8_t> bytes = CGDataProviderCopyData(CGImageGetDataProvider(cg));
    const size_t at = y * CGImageGetBytesPerRow(cg) + x * 4;
    if (at + 3 >= bytes.size()) return {0, 0, 0, 0};
    // 32-bit little-endian, alpha first: the bytes are blue, green, red, alpha.
    return {bytes[at + 2], bytes[at + 1], bytes[at], bytes[at + 3]};
}

}  // namespace annotation_tests
