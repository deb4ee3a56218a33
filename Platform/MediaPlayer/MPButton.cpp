/*
 * Implements a button's enlarged touch area and the blend filter that its layer takes as a
 * backdrop overlay.
 */
#include "MediaPlayer/MPButton.h"

#include <algorithm>

#include "ObjC/ObjCClass.h"

OBJC_REGISTER_CLASS(MPButton, UIButton);

void MPButton::makeEasyTouch(UIButtonType type) {
    configureAsType(type);
    easyTouch_ = true;
}

void MPButton::setDrawsAsBackdropOverlayWithBlendMode(bool draws, CGBlendMode mode) {
    backdropOverlay_ = draws;
    blendMode_ = mode;
    layer()->setCompositingFilter(draws ? CAFilterNameForBlendMode(mode) : std::string());
    setNeedsDisplay();
}

bool MPButton::pointInside_withEvent(CGPoint point, UIEvent* event) const {
    if (!easyTouch_) return UIButton::pointInside_withEvent(point, event);
    const CGRect b = bounds();
    // A 20 x 50 button gets dx 12 and dy 0, a target of 44 x 50; the max keeps a side longer than
    // 44 from shrinking.
    const CGFloat dx = std::max<CGFloat>(0, (kEasyTouchSize - b.size.width) / 2);
    const CGFloat dy = std::max<CGFloat>(0, (kEasyTouchSize - b.size.height) / 2);
    return CGRectContainsPoint(CGRectInset(b, -dx, -dy), point);
}
