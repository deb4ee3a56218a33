#include "QuartzCore/CABackdropLayer.h"

#include <algorithm>

#include "ObjC/ObjCClass.h"

OBJC_REGISTER_CLASS(CABackdropLayer, CALayer);

void CABackdropLayer::setBlurRadius(CGFloat radius) {
    radius = std::max<CGFloat>(0, radius);
    if (radius == blurRadius_) return;
    blurRadius_ = radius;
    setNeedsRedraw();
}
