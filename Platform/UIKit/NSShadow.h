#pragma once

#include <memory>

#include "CoreGraphics/CGGeometry.h"
#include "Foundation/NSObject.h"
#include "UIKit/UIColor.h"

// The text-attribute key of a shadow (an NSShadow object).
inline constexpr const char* NSShadowAttributeName = "NSShadow";

// A shadow of drawn text: offset (points, positive height downwards on screen), blur radius and
// colour (none: black at a third opacity, as the platform draws it).
class NSShadow : public NSObject {
public:
    NSShadow() = default;
    CGSize shadowOffset() const { return offset_; }
    void setShadowOffset(CGSize offset) { offset_ = offset; }
    CGFloat shadowBlurRadius() const { return blur_; }
    void setShadowBlurRadius(CGFloat radius) { blur_ = radius; }
    const UIColorRef& shadowColor() const { return color_; }
    void setShadowColor(UIColorRef color) { color_ = std::move(color); }

    bool isEqual(const Value& other) const override;
    std::string description() const override;

private:
    CGSize offset_{0, 0};
    CGFloat blur_ = 0;
    UIColorRef color_;
};
using NSShadowRef = std::shared_ptr<NSShadow>;
