#pragma once

#include <cstdint>
#include <string>

#include "UIKit/UIColor.h"

namespace UIColor_QVAdditions {
// 0xRRGGBB, alpha 1 (the top byte is ignored).
UIColorRef colorWithHexValue(uint32_t hex);
// 0xAARRGGBB.
UIColorRef colorWithARGBHexValue(uint32_t hex);
// Six upper-case hexadecimal digits RRGGBB; grays use their gray for all three; alpha ignored.
std::string hexValue(const UIColorRef& color);
// The gray (0 to 1) the colour gives in an 8-bit gray bitmap without alpha.
float brightness(const UIColorRef& color);
// Red, green and blue times the factor, each capped at 1; alpha kept.
UIColorRef colorWithModifier(const UIColorRef& color, float factor);
} // namespace UIColor_QVAdditions
