/*
 * Draws a playback position bar and turns touches along it into times. Drawing and touch handling
 * use the same geometry, a track inset by half a knob at both ends, so the knob lands under the
 * finger. Both the owner's updates and the user's drags go through setDuration_value(), which
 * clamps and requests a redraw only on a change.
 */
#include "MediaPlayer/MPScrubberView.h"

#include <algorithm>

#include "ObjC/ObjCClass.h"
#include "UIKit/UIBezierPath.h"
#include "UIKit/UIColor.h"
#include "UIKit/UITouch.h"

OBJC_REGISTER_CLASS(MPScrubberView, UIView);

MPScrubberView::MPScrubberView(CGRect frame) : UIView(frame) {
    setOpaque(false);
    setBackgroundColor(UIColor::clearColor());
}

void MPScrubberView::setDuration_value(double duration, double value) {
    duration = std::max(0.0, duration);
    value = duration > 0 ? std::clamp(value, 0.0, duration) : 0;
    if (duration == duration_ && value == value_) return;
    duration_ = duration;
    value_ = value;
    setNeedsDisplay();
}

void MPScrubberView::drawRect(CGRect) {
    const CGRect b = bounds();
    const CGFloat left = kKnob / 2;
    const CGFloat width = std::max<CGFloat>(0, b.size.width - kKnob);
    const CGFloat mid = b.size.height / 2;
    // In a view 214 wide the track is 200 wide and starts at 7, so 30 of 120 seconds puts the
    // knob's center at 57.
    const CGFloat x = left + (duration_ > 0 ? width * value_ / duration_ : 0);
    UIColor::colorWithWhite_alpha(1, 0.35)->setFill();
    UIBezierPath::bezierPathWithRoundedRect_cornerRadius(CGRectMake(left, mid - 1.5, width, 3), 1.5)->fill();
    UIColor::whiteColor()->setFill();
    UIBezierPath::bezierPathWithRoundedRect_cornerRadius(CGRectMake(left, mid - 1.5, x - left, 3), 1.5)->fill();
    UIBezierPath::bezierPathWithOvalInRect(CGRectMake(x - kKnob / 2, mid - kKnob / 2, kKnob, kKnob))->fill();
}

void MPScrubberView::scrubTo(const UITouchSet& touches) {
    if (touches.empty() || duration_ <= 0) return;
    // At least 1, because it is the divisor below. A touch at 57 in the 214 wide view gives 50 /
    // 200 of 120, which is 30 seconds.
    const CGFloat width = std::max<CGFloat>(1, bounds().size.width - kKnob);
    const CGFloat x = touches.front()->locationInView(this).x - kKnob / 2;
    setDuration_value(duration_, duration_ * std::clamp<double>(x / width, 0, 1));
    if (onScrub) onScrub(value_);
}

void MPScrubberView::touchesBegan_withEvent(const UITouchSet& touches, UIEvent*) {
    tracking_ = true;
    scrubTo(touches);
}

void MPScrubberView::touchesMoved_withEvent(const UITouchSet& touches, UIEvent*) { scrubTo(touches); }

void MPScrubberView::touchesEnded_withEvent(const UITouchSet& touches, UIEvent*) {
    // The final time is reported before tracking_ is cleared, so onScrub still sees isTracking()
    // as true.
    scrubTo(touches);
    tracking_ = false;
}

void MPScrubberView::touchesCancelled_withEvent(const UITouchSet&, UIEvent*) { tracking_ = false; }
