#pragma once

#include <memory>

#include "QuartzCore/CALayer.h"

// A layer that, before its background, paints a blur of what was drawn behind it, clipped to its
// rounded bounds (the private backdrop view's layer). With a radius of 0 it is a plain layer.
class CABackdropLayer : public CALayer {
public:
    // Points; negative values count as 0.
    CGFloat blurRadius() const { return blurRadius_; }
    void setBlurRadius(CGFloat radius);

private:
    CGFloat blurRadius_ = 0;
};
