/*
 * Turns touches on a position bar into a playback time in seconds and keeps the two time labels in
 * step with it. A touch goes through begin, continue and then end or cancel; in between, how far
 * the finger is below the bar picks a scrub speed, which decides whether the thumb follows the
 * finger's place or moves by a fraction of its sideways travel. Non-finite and negative times are
 * shown as 0. The delegate is told of each stage as it happens.
 */
#include "MediaPlayer/MPDetailSlider.h"

#include <algorithm>
#include <cmath>

#include "Foundation/NSBundle.h"
#include "MediaPlayer/MPVideoPlaybackOverlayView.h"
#include "UIKit/UIColor.h"
#include "UIKit/UIFont.h"
#include "UIKit/UILabel.h"
#include "UIKit/UITouch.h"

namespace {

double finiteOrZero(double seconds) { return std::isfinite(seconds) && seconds > 0 ? seconds : 0; }

}  // namespace

MPDetailSlider::MPDetailSlider(CGRect frame, int style) : UISlider(frame), style_(style) {
    const auto ink = style_ == 3 ? UIColor::colorWithWhite_alpha(0, 0.55) : UIColor::whiteColor();
    setMinimumTrackTintColor(style_ == 3 ? UIColor::colorWithWhite_alpha(0, 0.6) : UIColor::whiteColor());
    setMaximumTrackTintColor(style_ == 3 ? UIColor::colorWithWhite_alpha(0, 0.15) : UIColor::colorWithWhite_alpha(1, 0.3));
    setAccessibilityLabel(NSLocalizedString("Track Position"));
    auto label = [&](NSTextAlignment alignment) {
        auto l = std::make_shared<UILabel>(CGRectZero);
        l->setFont(UIFont::systemFontOfSize(11));
        l->setTextColor(ink);
        l->setBackgroundColor(UIColor::clearColor());
        l->setTextAlignment(alignment);
        l->setIsAccessibilityElement(false);
        addSubview(l);
        return l;
    };
    elapsed_ = label(NSTextAlignmentLeft);
    remaining_ = label(NSTextAlignmentRight);
    // Both labels must exist by now, since updateTimeLabels() writes to each without a null check.
    updateTimeLabels();
}

void MPDetailSlider::setDuration(double duration) {
    duration_ = finiteOrZero(duration);
    setMaximumValue(static_cast<float>(duration_));
    updateTimeLabels();
}

void MPDetailSlider::setAvailableDuration(double duration) {
    availableDuration_ = finiteOrZero(duration);
    updateTimeLabels();
}

void MPDetailSlider::setValue_seconds(float seconds) {
    setValue(std::isfinite(seconds) ? seconds : 0);
    updateTimeLabels();
}

std::string MPDetailSlider::timeText(double seconds) { return MPVideoPlaybackOverlayView::timeText(finiteOrZero(seconds)); }

void MPDetailSlider::updateTimeLabels() {
    elapsed_->setText(timeText(value()));
    // During a drag the time left follows the thumb, so 30 of 100 seconds reads -1:10; otherwise
    // it is the available duration last set.
    remaining_->setText("-" + timeText(isTracking() ? duration_ - value() : availableDuration_));
}

int MPDetailSlider::scrubSpeedForVerticalDistance(CGFloat distance) {
    if (!std::isfinite(distance) || distance < 0) return 0;
    // 120 points below the bar gives 120 / 50 = 2, quarter speed; from 150 on it stays at 3.
    return std::min(3, static_cast<int>(distance / kSpeedBandHeight));
}

double MPDetailSlider::rateForScrubSpeed(int speed) {
    static constexpr double kRates[] = {1, 0.5, 0.25, 0.1};
    return kRates[std::clamp(speed, 0, 3)];
}

std::string MPDetailSlider::localizedScrubSpeedText() const {
    static const char* const kTexts[] = {"Hi-Speed Scrubbing", "Half-Speed Scrubbing", "Quarter-Speed Scrubbing",
                                         "Fine Scrubbing"};
    return NSLocalizedString(kTexts[std::clamp(scrubSpeed_, 0, 3)]);
}

CGSize MPDetailSlider::intrinsicContentSize() const { return {UIViewNoIntrinsicMetric, kHeight}; }

CGRect MPDetailSlider::trackRectForBounds(CGRect b) const {
    // The track runs between the two time labels.
    const CGFloat inset = kTimeLabelWidth + 4;
    // A width of 200 leaves 200 - 2 * 52 = 96 points of track; a slider narrower than the insets
    // gets 0, not a negative width.
    return CGRectMake(b.origin.x + inset, CGRectGetMidY(b) - 1, std::max<CGFloat>(0, b.size.width - 2 * inset), 2);
}

void MPDetailSlider::layoutSubviews() {
    UISlider::layoutSubviews();
    const CGRect b = bounds();
    elapsed_->setFrame(CGRectMake(0, 0, kTimeLabelWidth, b.size.height));
    remaining_->setFrame(CGRectMake(b.size.width - kTimeLabelWidth, 0, kTimeLabelWidth, b.size.height));
}

bool MPDetailSlider::beginTrackingWithTouch_withEvent(UITouch* touch, UIEvent* event) {
    if (!allowsScrubbing_ || !UISlider::beginTrackingWithTouch_withEvent(touch, event)) return false;
    scrubSpeed_ = 0;
    previousX_ = touch->locationInView(this).x;
    if (auto d = delegate()) d->detailSliderTrackingDidBegin(*this);
    return true;
}

bool MPDetailSlider::continueTrackingWithTouch_withEvent(UITouch* touch, UIEvent*) {
    const CGPoint at = touch->locationInView(this);
    if (detailScrubbingAvailableForCurrentDuration()) {
        // Below the bar only: above it the finger would hide the picture it scrubs.
        const int speed = scrubSpeedForVerticalDistance(at.y - bounds().size.height);
        if (speed != scrubSpeed_) {
            scrubSpeed_ = speed;
            if (auto d = delegate()) d->detailSlider_didChangeScrubSpeed(*this, speed);
        }
    }
    const CGFloat travel = trackRectForBounds(bounds()).size.width;
    float next = value();
    // At full speed the value is taken from the finger's place, so returning from a slower step
    // brings the thumb back to it. A track without width takes this path too, which avoids
    // dividing by zero.
    if (scrubSpeed_ == 0 || travel <= 0) {
        next = valueForPoint(at);
    } else {
        // With 100 seconds on a 96-point track, moving 48 points at half speed adds 48 / 96 * 100
        // * 0.5 = 25 seconds.
        next += static_cast<float>((at.x - previousX_) / travel * duration_ * rateForScrubSpeed(scrubSpeed_));
    }
    // Kept up at full speed as well, so the first slowed move measures from the last touch and not
    // from where the drag began.
    previousX_ = at.x;
    next = std::clamp(next, 0.0f, static_cast<float>(duration_));
    if (next != value()) {
        setValue(next);
        updateTimeLabels();
        if (auto d = delegate()) d->detailSlider_didChangeValue(*this, next);
        sendActionsForControlEvents(UIControlEventValueChanged);
    }
    return true;
}

void MPDetailSlider::endTrackingWithTouch_withEvent(UITouch*, UIEvent*) {
    // Reset before the delegate hears of it, so scrubSpeed() already reads 0 there.
    scrubSpeed_ = 0;
    if (auto d = delegate()) d->detailSliderTrackingDidEnd(*this);
}

void MPDetailSlider::cancelTrackingWithEvent(UIEvent*) {
    scrubSpeed_ = 0;
    if (auto d = delegate()) d->detailSliderTrackingDidCancel(*this);
}

std::string MPDetailSlider::accessibilityValue() const {
    return timeText(value()) + " / " + timeText(duration_);
}
