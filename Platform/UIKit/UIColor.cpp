/*
 * Wraps a CGColor: makes colours from RGB, gray or hue values, reads them back in those forms, and
 * applies them to the current graphics context. The makers end in either an RGB or a gray CGColor,
 * and that choice later decides whether getWhite_alpha succeeds and what description prints. Hue
 * values are not kept; they are converted to RGB on creation and worked out again when read.
 */
#include "UIKit/UIColor.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "CoreGraphics/CGContext.h"
#include "UIKit/UIGraphics.h"

std::shared_ptr<UIColor> UIColor::colorWithRed_green_blue_alpha(CGFloat red, CGFloat green, CGFloat blue, CGFloat alpha) {
    return std::make_shared<UIColor>(CGColorCreateGenericRGB(red, green, blue, alpha));
}
std::shared_ptr<UIColor> UIColor::colorWithWhite_alpha(CGFloat white, CGFloat alpha) {
    return std::make_shared<UIColor>(CGColorCreateGenericGray(white, alpha));
}
std::shared_ptr<UIColor> UIColor::colorWithHue_saturation_brightness_alpha(CGFloat hue, CGFloat saturation,
                                                                           CGFloat brightness, CGFloat alpha) {
    // Hue, saturation and brightness are limited to 0 to 1 here, while alpha is passed on as
    // given.
    hue = std::clamp(hue, CGFloat(0), CGFloat(1));
    saturation = std::clamp(saturation, CGFloat(0), CGFloat(1));
    brightness = std::clamp(brightness, CGFloat(0), CGFloat(1));
    CGFloat r = brightness, g = brightness, b = brightness;
    // Without saturation all three channels equal the brightness. The result is still made as an
    // RGB colour, so getWhite_alpha refuses it.
    if (saturation > 0) {
        // A hue of 1 is the same red as 0. Left at 6 it would reach the default case with f at 0
        // and come out as magenta.
        const CGFloat h = (hue >= 1 ? 0 : hue) * 6;
        const int sector = static_cast<int>(std::floor(h));
        const CGFloat f = h - sector;
        // Within a sector p is the lowest channel, q falls and t rises as f grows. Hue 0.25 at
        // full saturation and brightness gives h 1.5, sector 1 and q 0.5, so the colour is (0.5,
        // 1, 0).
        const CGFloat p = brightness * (1 - saturation), q = brightness * (1 - saturation * f),
                      t = brightness * (1 - saturation * (1 - f));
        switch (sector) {
        case 0: r = brightness, g = t, b = p; break;
        case 1: r = q, g = brightness, b = p; break;
        case 2: r = p, g = brightness, b = t; break;
        case 3: r = p, g = q, b = brightness; break;
        case 4: r = t, g = p, b = brightness; break;
        default: r = brightness, g = p, b = q; break;
        }
    }
    return colorWithRed_green_blue_alpha(r, g, b, alpha);
}
std::shared_ptr<UIColor> UIColor::colorWithCGColor(const CGColorRef& color) {
    // A null colour gives a null result, as the methods below use color_ without checking it.
    return color ? std::make_shared<UIColor>(color) : nullptr;
}

// Each colour is made on the first call and the same object is returned from then on. The
// heap-allocated pointer is never deleted, so the colours remain usable while other static objects
// are destroyed at exit.
#define MB_NAMED_COLOR(name, expr)                                  \
    std::shared_ptr<UIColor> UIColor::name() {                      \
        static const auto* color = new std::shared_ptr<UIColor>(expr);         \
        return *color;                                               \
    }
// Black, white, clear and the grays are made in the gray space, the others as RGB.
MB_NAMED_COLOR(blackColor, colorWithWhite_alpha(0, 1))
MB_NAMED_COLOR(darkGrayColor, colorWithWhite_alpha(1.0 / 3, 1))
MB_NAMED_COLOR(lightGrayColor, colorWithWhite_alpha(2.0 / 3, 1))
MB_NAMED_COLOR(whiteColor, colorWithWhite_alpha(1, 1))
MB_NAMED_COLOR(grayColor, colorWithWhite_alpha(0.5, 1))
MB_NAMED_COLOR(redColor, colorWithRed_green_blue_alpha(1, 0, 0, 1))
MB_NAMED_COLOR(greenColor, colorWithRed_green_blue_alpha(0, 1, 0, 1))
MB_NAMED_COLOR(blueColor, colorWithRed_green_blue_alpha(0, 0, 1, 1))
MB_NAMED_COLOR(cyanColor, colorWithRed_green_blue_alpha(0, 1, 1, 1))
MB_NAMED_COLOR(yellowColor, colorWithRed_green_blue_alpha(1, 1, 0, 1))
MB_NAMED_COLOR(magentaColor, colorWithRed_green_blue_alpha(1, 0, 1, 1))
MB_NAMED_COLOR(orangeColor, colorWithRed_green_blue_alpha(1, 0.5, 0, 1))
MB_NAMED_COLOR(purpleColor, colorWithRed_green_blue_alpha(0.5, 0, 0.5, 1))
MB_NAMED_COLOR(brownColor, colorWithRed_green_blue_alpha(0.6, 0.4, 0.2, 1))
MB_NAMED_COLOR(clearColor, colorWithWhite_alpha(0, 0))
#undef MB_NAMED_COLOR

std::shared_ptr<UIColor> UIColor::colorWithAlphaComponent(CGFloat alpha) const {
    return std::make_shared<UIColor>(CGColorCreateCopyWithAlpha(color_, alpha));
}

bool UIColor::getRed_green_blue_alpha(CGFloat* red, CGFloat* green, CGFloat* blue, CGFloat* alpha) const {
    CGFloat rgba[4];
    color_->getRGBA(rgba);
    // Null pointers are skipped, so a caller can ask for just some of the values.
    if (red) *red = rgba[0];
    if (green) *green = rgba[1];
    if (blue) *blue = rgba[2];
    if (alpha) *alpha = rgba[3];
    return true;
}

bool UIColor::getWhite_alpha(CGFloat* white, CGFloat* alpha) const {
    const auto& c = color_->components();
    // The colour space decides, not the look: an RGB colour of (0.5, 0.5, 0.5) fails too. On
    // failure the outputs are left untouched.
    if (CGColorSpaceGetModel(color_->colorSpace()) != kCGColorSpaceModelMonochrome || c.size() != 2) return false;
    if (white) *white = c[0];
    if (alpha) *alpha = c[1];
    return true;
}

bool UIColor::getHue_saturation_brightness_alpha(CGFloat* hue, CGFloat* saturation, CGFloat* brightness,
                                                 CGFloat* alpha) const {
    CGFloat rgba[4];
    color_->getRGBA(rgba);
    const CGFloat mx = std::max({rgba[0], rgba[1], rgba[2]}), mn = std::min({rgba[0], rgba[1], rgba[2]});
    const CGFloat delta = mx - mn;
    CGFloat h = 0;
    // Black would divide by zero here, so its saturation is 0; likewise a colour with equal
    // channels keeps hue 0.
    const CGFloat s = mx > 0 ? delta / mx : 0;
    if (delta > 0) {
        // The largest channel picks the base of 0, 2 or 4 sixths and the other two shift it. For
        // (0.5, 1, 0) that is 2 - 0.5 = 1.5, or a hue of 0.25.
        if (mx == rgba[0]) h = (rgba[1] - rgba[2]) / delta;
        else if (mx == rgba[1]) h = 2 + (rgba[2] - rgba[0]) / delta;
        else h = 4 + (rgba[0] - rgba[1]) / delta;
        h /= 6;
        // Red with more blue than green comes out negative: (1, 0, 0.5) gives about -0.083, which
        // wraps to 0.917.
        if (h < 0) h += 1;
    }
    if (hue) *hue = h;
    if (saturation) *saturation = s;
    if (brightness) *brightness = mx;
    if (alpha) *alpha = rgba[3];
    return true;
}

void UIColor::set() const {
    setFill();
    setStroke();
}
void UIColor::setFill() const { CGContextSetFillColorWithColor(UIGraphicsGetCurrentContext(), color_); }
void UIColor::setStroke() const { CGContextSetStrokeColorWithColor(UIGraphicsGetCurrentContext(), color_); }

bool UIColor::isEqual(const Value& other) const {
    auto color = other.asObject<UIColor>();
    return color && CGColorEqualToColor(color->color_, color_);
}

size_t UIColor::hash() const {
    size_t h = 0;
    // Components are rounded to steps of 1/255, so close but unequal values such as 0.5 and 0.501
    // add the same amount; isEqual has to tell them apart.
    for (CGFloat c : color_->components()) h = h * 31 + static_cast<size_t>(std::lround(c * 255));
    return h;
}

std::string UIColor::description() const {
    const auto& c = color_->components();
    char buffer[96];
    // The component count, alpha included, picks the format: two for gray, four for RGB. Other
    // counts give just the class name.
    if (c.size() == 2) std::snprintf(buffer, sizeof buffer, "UIExtendedGrayColorSpace %g %g", c[0], c[1]);
    else if (c.size() == 4)
        std::snprintf(buffer, sizeof buffer, "UIExtendedSRGBColorSpace %g %g %g %g", c[0], c[1], c[2], c[3]);
    else return "UIColor";
    return buffer;
}
