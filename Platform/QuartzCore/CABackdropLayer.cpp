/*
 * Keeps the blur radius of a backdrop layer and hands its cached blur between drawing threads
 * under a lock.
 */
#include "QuartzCore/CABackdropLayer.h"

#include <algorithm>
#include <utility>

#include "ObjC/ObjCClass.h"

OBJC_REGISTER_CLASS(CABackdropLayer, CALayer);

void CABackdropLayer::setBlurRadius(CGFloat radius) {
    radius = std::max<CGFloat>(0, radius);
    if (radius == blurRadius_) return;
    blurRadius_ = radius;
    setNeedsRedraw();
}

CABackdropLayer::BlurredBackdrop CABackdropLayer::takeBlurredBackdrop() const {
    std::lock_guard<std::mutex> lock(blurredLock_);
    // Leaves an empty blur behind, so a second thread arriving now finds none and does not share
    // this one.
    return std::exchange(blurred_, {});
}

void CABackdropLayer::keepBlurredBackdrop(BlurredBackdrop blurred) const {
    std::lock_guard<std::mutex> lock(blurredLock_);
    blurred_ = std::move(blurred);
}
