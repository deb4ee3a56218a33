#pragma once

#include <memory>
#include <vector>

#include "CoreGraphics/CGColor.h"

// Colour stops (RGBA, straight alpha) at locations from 0 to 1.
class CGGradient {
public:
    struct Stop {
        CGFloat location;
        CGFloat rgba[4];
    };
    explicit CGGradient(std::vector<Stop> stops) : stops_(std::move(stops)) {}
    const std::vector<Stop>& stops() const { return stops_; }

private:
    std::vector<Stop> stops_;
};
using CGGradientRef = std::shared_ptr<const CGGradient>;

using CGGradientDrawingOptions = uint32_t;
inline constexpr CGGradientDrawingOptions kCGGradientDrawsBeforeStartLocation = 1;
inline constexpr CGGradientDrawingOptions kCGGradientDrawsAfterEndLocation = 2;

// components: count groups of the space's components plus alpha; locations nullptr spreads the stops evenly.
CGGradientRef CGGradientCreateWithColorComponents(const CGColorSpaceRef& space, const CGFloat* components,
                                                  const CGFloat* locations, size_t count);
CGGradientRef CGGradientCreateWithColors(const CGColorSpaceRef& space, const std::vector<CGColorRef>& colors,
                                         const CGFloat* locations);
