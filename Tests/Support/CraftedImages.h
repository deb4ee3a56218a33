#pragma once

#include <cstdint>
#include <stdexcept>
#include <vector>

#include "CoreGraphics/CGContext.h"
#include "ImageIO/CGImageSource.h"

// A real 16 x 16 JPEG whose frame header claims width x height pixels: a few hundred bytes standing
// for a bitmap of any size, as a hostile or broken server may send. Shared by the tests and the
// bad-input benchmark, so it throws rather than reporting to a test framework.
inline std::vector<uint8_t> jpegClaimingSize(uint16_t width, uint16_t height) {
    auto context = CGBitmapContextCreate(nullptr, 16, 16, 8, 16 * 4, CGColorSpaceCreateDeviceRGB(),
                                         kCGImageAlphaNoneSkipFirst | kCGBitmapByteOrder32Little);
    CGContextSetRGBFillColor(context, 0.2, 0.4, 0.8, 1);
    CGContextFillRect(context, CGRectMake(0, 0, 8, 16));
    auto bytes = *ImageIOEncodeJPEG(CGBitmapContextCreateImage(context), 0.5);
    for (size_t i = 0; i + 8 < bytes.size(); ++i) {
        if (bytes[i] == 0xFF && (bytes[i + 1] == 0xC0 || bytes[i + 1] == 0xC2)) {
            bytes[i + 5] = static_cast<uint8_t>(height >> 8), bytes[i + 6] = static_cast<uint8_t>(height);
            bytes[i + 7] = static_cast<uint8_t>(width >> 8), bytes[i + 8] = static_cast<uint8_t>(width);
            return bytes;
        }
    }
    throw std::logic_error("the encoded JPEG has no frame header");
}
