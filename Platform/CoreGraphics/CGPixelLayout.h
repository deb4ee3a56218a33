#pragma once

// Reading and writing rows of the pixel layouts of this layer, for its own drawing code.
#include <cstddef>
#include <cstdint>

#include "CoreGraphics/CGImage.h"

struct CGPixelLayout {
    enum class Kind : uint8_t { RGB32, RGB24, RGB555, Gray8, GrayAlpha16, AlphaOnly8, Mask1, Mask8, Unsupported };
    Kind kind = Kind::Unsupported;
    CGImageAlphaInfo alpha = kCGImageAlphaNone;
    bool littleEndian = false;

    static CGPixelLayout of(size_t bitsPerComponent, size_t bitsPerPixel, CGColorSpaceModel model, CGBitmapInfo info,
                            bool isMask);
    bool supported() const { return kind != Kind::Unsupported; }
    bool hasAlpha() const;
    // Bytes laid out as Cairo's ARGB32 (or RGB24): 32-bit native little-endian words, alpha first.
    bool isCairoNative() const;
    size_t minimumBytesPerRow(size_t width) const;

    // Premultiplied native ARGB words from a row of this layout, and back.
    void readRow(const uint8_t* src, uint32_t* dst, size_t width) const;
    void writeRow(const uint32_t* src, uint8_t* dst, size_t width) const;
};
