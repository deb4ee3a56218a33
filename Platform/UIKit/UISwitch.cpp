/*
 * Draws and tracks three controls: an on/off switch, a row of page dots and a slider. Setters
 * store the new value, kept in range where there is one, and mark the control for redraw without
 * sending an event. Touch handlers go through those setters first and then send ValueChanged, so
 * actions read the new value. The slider uses the same geometry methods for drawing and for
 * touches, which keeps the thumb where the finger expects it.
 */
#include "UIKit/UISwitch.h"

#include <algorithm>
#include <cmath>

#include "ObjC/ObjCClass.h"
#include "UIKit/UIBezierPath.h"
#include "UIKit/UIGraphics.h"
#include "UIKit/UITouch.h"

OBJC_REGISTER_CLASS(UISwitch, UIControl);
OBJC_REGISTER_CLASS(UIPageControl, UIControl);
OBJC_REGISTER_CLASS(UISlider, UIControl);

namespace {
void fillRounded(CGRect r, CGFloat radius, const UIColorRef& color) {
    color->setFill();
    UIBezierPath::bezierPathWithRoundedRect_cornerRadius(r, radius)->fill();
}
template <class Map>
UIImageRef imageFor(const Map& m, UIControlState s) {
    auto it = m.find(s);
    // An entry holding null counts as missing, so setting null for one state brings back the
    // Normal image. The result is null when Normal has none either.
    if (it != m.end() && it->second) return it->second;
    it = m.find(UIControlStateNormal);
    return it != m.end() ? it->second : nullptr;
}
} // namespace

// ---- Switch

UISwitch::UISwitch(CGRect frame) : UIControl(CGRectMake(frame.origin.x, frame.origin.y, 51, 31)) {
    setOpaque(false);
    setIsAccessibilityElement(true);
    setAccessibilityTraits(UIAccessibilityTraitButton);
    setAccessibilityValue("0");
}

void UISwitch::setOn_animated(bool on, bool) {
    if (on_ == on) return;
    on_ = on;
    // The accessibility value changes together with the state, so a screen reader hears what is
    // drawn.
    setAccessibilityValue(on ? "1" : "0");
    setNeedsDisplay();
}

void UISwitch::endTrackingWithTouch_withEvent(UITouch* touch, UIEvent*) {
    // The finger may lift up to 70 points outside the switch and still toggle it; farther out, the
    // touch changes nothing and sends nothing.
    if (!CGRectContainsPoint(CGRectInset(bounds(), -70, -70), touch->locationInView(this))) return;
    setOn_animated(!on_, true);
    sendActionsForControlEvents(UIControlEventValueChanged);
}

void UISwitch::drawRect(CGRect) {
    const CGRect b = CGRectMake(0, 0, 51, 31);
    fillRounded(b, 15.5, on_ ? (onTint_ ? onTint_ : UIColor::colorWithRed_green_blue_alpha(0.3, 0.85, 0.39, 1))
                             : UIColor::colorWithWhite_alpha(0.9, 1));
    // The 27-point thumb keeps a 2-point margin at either end: off it starts at 2, on it ends at
    // 22 + 27 = 49 of 51.
    const CGRect thumb = CGRectMake(on_ ? 22 : 2, 2, 27, 27);
    fillRounded(thumb, 13.5, thumbTint_ ? thumbTint_ : UIColor::whiteColor());
}

// ---- Page control

void UIPageControl::setNumberOfPages(long n) {
    pages_ = std::max(0L, n);
    // Shrinking the count pulls the current page back: page 4 of 5 becomes page 2 when 3 pages
    // remain. The inner max keeps the upper limit at 0 when there are no pages.
    current_ = std::clamp(current_, 0L, std::max(0L, pages_ - 1));
    updateVisibility();
    setNeedsDisplay();
}
void UIPageControl::setCurrentPage(long page) {
    current_ = std::clamp(page, 0L, std::max(0L, pages_ - 1));
    setNeedsDisplay();
}
void UIPageControl::setHidesForSinglePage(bool h) {
    hidesForSinglePage_ = h;
    updateVisibility();
}
void UIPageControl::updateVisibility() {
    if (hidesForSinglePage_) setHidden(pages_ <= 1);
}

CGSize UIPageControl::sizeForNumberOfPages(long pages) const {
    // Dots are 7 points wide and start 16 apart, and the last has no gap after it: 3 pages take 3
    // * 16 - 9 = 39 points.
    return {pages > 0 ? static_cast<CGFloat>(pages) * 16 - 9 : 0, 37};
}

void UIPageControl::endTrackingWithTouch_withEvent(UITouch* touch, UIEvent*) {
    if (pages_ <= 1) return;
    const CGPoint p = touch->locationInView(this);
    if (!CGRectContainsPoint(bounds(), p)) return;
    // Which dot was touched does not matter: the left half steps back one page and the right half
    // forward. A step past either end is dropped without an event.
    const long next = p.x < CGRectGetMidX(bounds()) ? current_ - 1 : current_ + 1;
    if (next < 0 || next >= pages_) return;
    setCurrentPage(next);
    sendActionsForControlEvents(UIControlEventValueChanged);
}

void UIPageControl::drawRect(CGRect) {
    const CGRect b = bounds();
    const CGSize size = sizeForNumberOfPages(pages_);
    CGFloat x = CGRectGetMidX(b) - size.width / 2;
    const CGFloat y = CGRectGetMidY(b) - 3.5;
    for (long i = 0; i < pages_; ++i, x += 16) {
        UIColorRef color = i == current_ ? (currentTint_ ? currentTint_ : UIColor::whiteColor())
                                         : (dotTint_ ? dotTint_ : UIColor::colorWithWhite_alpha(1, 0.2));
        color->setFill();
        UIBezierPath::bezierPathWithOvalInRect(CGRectMake(x, y, 7, 7))->fill();
    }
}

// ---- Slider

UISlider::UISlider(CGRect frame) : UIControl(frame) {
    setOpaque(false);
    setIsAccessibilityElement(true);
    setAccessibilityTraits(UIAccessibilityTraitAdjustable);
}

void UISlider::setValue_animated(float v, bool) {
    // Both range setters keep min_ no greater than max_, which std::clamp requires.
    v = std::clamp(v, min_, max_);
    if (v == value_) return;
    value_ = v;
    setNeedsDisplay();
}
void UISlider::setMinimumValue(float v) {
    min_ = v;
    // The limit just set wins and drags the other along: a minimum of 5 on a 0 to 1 range makes
    // both limits 5.
    if (max_ < min_) max_ = min_;
    setValue(value_);
    // The thumb's place depends on the range too, so a redraw is needed even if the value stayed
    // the same.
    setNeedsDisplay();
}
void UISlider::setMaximumValue(float v) {
    max_ = v;
    if (min_ > max_) min_ = max_;
    setValue(value_);
    setNeedsDisplay();
}
void UISlider::setThumbImage_forState(UIImageRef image, UIControlState state) {
    thumbs_[state] = std::move(image);
    setNeedsDisplay();
}
UIImageRef UISlider::thumbImageForState(UIControlState state) const { return imageFor(thumbs_, state); }
void UISlider::setMinimumTrackImage_forState(UIImageRef image, UIControlState state) {
    minTracks_[state] = std::move(image);
    setNeedsDisplay();
}
void UISlider::setMaximumTrackImage_forState(UIImageRef image, UIControlState state) {
    maxTracks_[state] = std::move(image);
    setNeedsDisplay();
}
UIImageRef UISlider::minimumTrackImageForState(UIControlState state) const { return imageFor(minTracks_, state); }
UIImageRef UISlider::maximumTrackImageForState(UIControlState state) const { return imageFor(maxTracks_, state); }

CGRect UISlider::trackRectForBounds(CGRect b) const {
    return CGRectMake(b.origin.x + 2, CGRectGetMidY(b) - 1, std::max<CGFloat>(0, b.size.width - 4), 2);
}

CGRect UISlider::thumbRectForBounds_trackRect_value(CGRect b, CGRect track, float value) const {
    UIImageRef image = currentThumbImage();
    const CGSize size = image ? image->size() : CGSizeMake(28, 28);
    // An empty range puts the thumb at the left end instead of dividing by zero.
    const double f = max_ > min_ ? (value - min_) / (max_ - min_) : 0;
    // The 2 and 4 undo the track's inset, so the thumb travels the full width of the bounds. At
    // 200 points wide with a 28-point thumb the travel is 172, and the middle value puts x at 86,
    // centred on 100.
    const CGFloat x = track.origin.x - 2 + (track.size.width + 4 - size.width) * f;
    return CGRectMake(x, CGRectGetMidY(b) - size.height / 2, size.width, size.height);
}

// Inverse of the thumb placement: the value whose thumb would be centred under the point. In the
// 200-point example, x = 100 gives (100 - 14) / 172 = 0.5. Points beyond the ends clamp to the
// limits.
float UISlider::valueForPoint(CGPoint p) const {
    const CGRect b = bounds();
    const CGRect track = trackRectForBounds(b);
    // Only the thumb's width is used, and that is the same at any value.
    const CGRect thumb = thumbRectForBounds_trackRect_value(b, track, min_);
    const CGFloat travel = track.size.width + 4 - thumb.size.width;
    const double f = travel > 0 ? (p.x - (track.origin.x - 2) - thumb.size.width / 2) / travel : 0;
    return static_cast<float>(min_ + std::clamp(f, 0.0, 1.0) * (max_ - min_));
}

bool UISlider::beginTrackingWithTouch_withEvent(UITouch* touch, UIEvent*) {
    // Cleared for each touch, so the event at the end of a drag reflects that drag alone.
    changedWhileTracking_ = false;
    const CGRect thumb = thumbRectForBounds_trackRect_value(bounds(), trackRectForBounds(bounds()), value_);
    // Only a touch on (or near) the thumb drags it.
    return CGRectContainsPoint(CGRectInset(thumb, -10, -10), touch->locationInView(this));
}

bool UISlider::continueTrackingWithTouch_withEvent(UITouch* touch, UIEvent*) {
    const float v = valueForPoint(touch->locationInView(this));
    if (v != value_) {
        setValue(v);
        changedWhileTracking_ = true;
        // A continuous slider reports each change as it happens; otherwise the flag leaves a
        // single event for the end of tracking.
        if (continuous_) sendActionsForControlEvents(UIControlEventValueChanged);
    }
    return true;
}

void UISlider::endTrackingWithTouch_withEvent(UITouch*, UIEvent*) {
    if (changedWhileTracking_ && !continuous_) sendActionsForControlEvents(UIControlEventValueChanged);
    changedWhileTracking_ = false;
}

void UISlider::drawRect(CGRect) {
    const CGRect b = bounds();
    const CGRect track = trackRectForBounds(b);
    const CGRect thumb = thumbRectForBounds_trackRect_value(b, track, value_);
    // The two track parts meet under the thumb's centre, and the thumb is drawn last to cover the
    // joint.
    const CGFloat split = CGRectGetMidX(thumb);
    const CGRect left = CGRectMake(track.origin.x, track.origin.y, std::max<CGFloat>(0, split - track.origin.x), track.size.height);
    const CGRect right = CGRectMake(split, track.origin.y, std::max<CGFloat>(0, CGRectGetMaxX(track) - split), track.size.height);
    if (auto image = minimumTrackImageForState(state()))
        image->drawInRect(left);
    else
        fillRounded(left, 1, minTint_ ? minTint_ : tintColor());
    if (auto image = maximumTrackImageForState(state()))
        image->drawInRect(right);
    else
        fillRounded(right, 1, maxTint_ ? maxTint_ : UIColor::colorWithWhite_alpha(0.72, 1));
    if (auto image = currentThumbImage())
        image->drawInRect(thumb);
    else
        fillRounded(thumb, thumb.size.width / 2, thumbTint_ ? thumbTint_ : UIColor::whiteColor());
}
