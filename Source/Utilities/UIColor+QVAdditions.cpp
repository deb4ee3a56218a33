/*
 * Converts colours to and from packed integers and hexadecimal text, and measures or scales their
 * brightness. Channels travel as fractions of 1, so unpacking divides by 255 and packing
 * multiplies by it. The functions share no state, and a null colour gives an empty string, 0 or
 * null.
 */
#include "Utilities/UIColor+QVAdditions.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "CoreGraphics/CGContext.h"
#include "Foundation/NSLog.h"

namespace UIColor_QVAdditions {

UIColorRef colorWithHexValue(uint32_t hex) {
    return UIColor::colorWithRed_green_blue_alpha((hex >> 16 & 0xFF) / 255.0, (hex >> 8 & 0xFF) / 255.0,
                                                  (hex & 0xFF) / 255.0, 1);
}

UIColorRef colorWithARGBHexValue(uint32_t hex) {
    return UIColor::colorWithRed_green_blue_alpha((hex >> 16 & 0xFF) / 255.0, (hex >> 8 & 0xFF) / 255.0,
                                                  (hex & 0xFF) / 255.0, (hex >> 24 & 0xFF) / 255.0);
}

std::string hexValue(const UIColorRef& color) {
    if (!color) return {};
    const auto& c = color->CGColor()->components();
    CGFloat rgb[3] = {0, 0, 0};
    // One or two components mean a gray with or without alpha, so the first serves all three
    // channels: gray 0.5 gives 808080.
    if (c.size() <= 2) rgb[0] = rgb[1] = rgb[2] = c.empty() ? 0 : c[0];
    else std::copy(c.begin(), c.begin() + 3, rgb);
    // Nearest integer, ties to even (127.5 gives 128).
    auto byte = [](CGFloat v) { return static_cast<unsigned long>(std::nearbyint(v * 255)); };
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%02lX%02lX%02lX", byte(rgb[0]), byte(rgb[1]), byte(rgb[2]));
    return buffer;
}

float brightness(const UIColorRef& color) {
    uint8_t gray = 0;
    // The context draws straight into the single byte `gray`, so the fill leaves its result there;
    // a byte of 51 returns 0.2.
    auto context = CGBitmapContextCreate(&gray, 1, 1, 8, 1, CGColorSpaceCreateDeviceGray(), kCGImageAlphaNone);
    if (!context || !color) {
        NSLog("NULL context while testing color brightness");
        return 0;
    }
    CGContextSetFillColorWithColor(context, color->CGColor());
    CGContextFillRect(context, CGRectMake(0, 0, 1, 1));
    return gray / 255.0f;
}

UIColorRef colorWithModifier(const UIColorRef& color, float factor) {
    if (!color) return nullptr;
    CGFloat r, g, b, a;
    color->getRed_green_blue_alpha(&r, &g, &b, &a);
    // Only the upper end is capped: 0.8 times 1.5 gives 1, not 1.2.
    return UIColor::colorWithRed_green_blue_alpha(std::min<CGFloat>(r * factor, 1), std::min<CGFloat>(g * factor, 1),
                                                  std::min<CGFloat>(b * factor, 1), a);
}

} // namespace UIColor_QVAdditions
