/*
 * Turns touches into slider values, with an optional fine mode that replaces the superclass's
 * tracking. A touch start records where the finger landed and resets the speed; each move then
 * derives a factor from the vertical distance, scales the horizontal movement by it and sends a
 * value change. The delegate hears of the start, the end, refused touches and changes of speed
 * step.
 */
#include "AV/Views/QVCustomSlider.h"

#include <algorithm>
#include <cmath>

#include "Accessibility/QVAccessibilityHelpers.h"
#include "UIKit/UITouch.h"
#include "Utilities/QVDevicePredicates.h"

namespace {

// Larger distances count as this one. It equals the dead zone plus the tablet range, so the tablet
// factor runs out exactly here and the minimum factor takes over.
constexpr double kSliderMaxDistance = 220;
constexpr double kSliderDeadZone = 20;
constexpr double kSliderPadRange = 200;
constexpr float kSliderMinFactor = 0.09f;

}  // namespace

QVCustomSlider::~QVCustomSlider() {
    delegate_.reset();
    thumb_.reset();
    highlightedThumb_.reset();
}

void QVCustomSlider::setThumb(UIImageRef thumb) {
    if (thumb == thumb_) return;
    thumb_ = std::move(thumb);
    setThumbImage_forState(thumb_, UIControlStateNormal);
    // Both states get the image, so the thumb does not change its look when touched unless a
    // tracking image is set.
    setThumbImage_forState(thumb_, UIControlStateHighlighted);
}

CGRect QVCustomSlider::thumbRectForBounds_trackRect_value(CGRect bounds, CGRect track, float value) const {
    CGRect r = UISlider::thumbRectForBounds_trackRect_value(bounds, track, value);
    if (offset_.x != 0) {
        // The shift grows from nothing at the middle to the full offset at the ends. With a
        // maximum of 100 and an offset of 4, value 75 moves the thumb 2 to the right and value 25
        // moves it 2 to the left.
        const double half = maximumValue() * 0.5;
        // A maximum of zero has no middle to measure from, and this avoids dividing by it.
        if (half == 0) r.origin.x = offset_.x;
        else if (value > half) r.origin.x += offset_.x * (value - half) / half;
        else r.origin.x -= offset_.x * (1 - value / half);
    }
    r.origin.y += offset_.y;
    return r;
}

float QVCustomSlider::scaleForVerticalDistance(double distance, bool pad) {
    const double d = std::min(std::fabs(distance), kSliderMaxDistance);
    // At 100 points a tablet gives 1 - 80 / 200 = 0.6 and a phone 1 - 100 / 220, about 0.55. The
    // tablet stays at full speed for the first 20 points, the phone slows at once.
    const double factor = pad ? 1 - (std::max(d, kSliderDeadZone) - kSliderDeadZone) / kSliderPadRange : 1 - d / kSliderMaxDistance;
    return std::max(kSliderMinFactor, static_cast<float>(factor));
}

// Full weight inside the dead zone and none at the maximum distance. At 35 points t is 0.075, the
// cube root of 0.5 is about 0.79, and the weight is about 0.21.
float QVCustomSlider::idealValueWeightForVerticalDistance(double distance) {
    const double d = std::min(std::fabs(distance), kSliderMaxDistance);
    const double t = (std::max(d, kSliderDeadZone) - kSliderDeadZone) / kSliderPadRange;
    const double p = t <= 0.15 ? std::cbrt(t / 0.15) : std::pow(t, 0.1);
    return static_cast<float>(std::clamp(1 - p, 0.0, 1.0));
}

int QVCustomSlider::speedStepForFactor(float factor) {
    if (factor <= 0.1f) return 3;
    if (factor <= 0.35f) return 2;
    if (factor <= 0.75f) return 1;
    return 0;
}

void QVCustomSlider::updateFactor(float factor) {
    factor_ = factor;
    const int step = speedStepForFactor(factor);
    if (step == speed_) return;
    // Stored before the call, so the delegate reads the new step from the slider.
    speed_ = step;
    if (auto d = delegate()) d->fineScrubSpeedChanged(*this);
}

bool QVCustomSlider::beginTrackingWithTouch_withEvent(UITouch* touch, UIEvent* event) {
    const bool accepted = UISlider::beginTrackingWithTouch_withEvent(touch, event);
    if (!accepted) {
        if (auto d = delegate()) d->tapped_atLocation(*this, touch->locationInView(this));
        return false;
    }
    if (highlightedThumb_) {
        setThumbImage_forState(highlightedThumb_, UIControlStateNormal);
        setThumbImage_forState(highlightedThumb_, UIControlStateHighlighted);
    }
    if (fineScrubbing_) {
        // Both points start equal, so the first move is measured from the touch itself and causes
        // no jump.
        previousLocation_ = beginLocation_ = touch->locationInView(this);
        // Back to full speed, which the delegate hears if the last drag ended at a slower step.
        updateFactor(1);
    }
    if (auto d = delegate()) d->beginTracking(*this);
    return true;
}

bool QVCustomSlider::continueTrackingWithTouch_withEvent(UITouch* touch, UIEvent* event) {
    if (!fineScrubbing_) return UISlider::continueTrackingWithTouch_withEvent(touch, event);
    if (isTracking()) fineScrubStep(touch->locationInView(this));
    return isTracking();
}

void QVCustomSlider::fineScrubStep(CGPoint location) {
    // Measured from where the touch began, not from the last move, so holding the finger still
    // keeps the speed.
    const double distance = location.y - beginLocation_.y;
    updateFactor(scaleForVerticalDistance(distance, isPad()));
    const double range = static_cast<double>(maximumValue()) - minimumValue();
    const CGRect track = trackRectForBounds(bounds());
    const double before = value();
    double v = before;
    // A track of no width moves nothing (rather than dividing by zero).
    if (track.size.width > 0) v += factor_ * (location.x - previousLocation_.x) * range / track.size.width;
    // Moving down also pulls the value toward the finger, closing the gap that slow scrubbing
    // opened. The pull is worked out from the value before this move and added to the scaled
    // movement.
    if (location.y > previousLocation_.y) {
        const CGRect wide = CGRectInset(track, -2, 0);
        const UIImageRef image = currentThumbImage();
        const double thumbWidth = image ? image->size().width : 0;
        // The thumb's centre can travel the widened track less one thumb width; with no travel
        // left there is no point to aim for.
        const double travel = wide.size.width - thumbWidth;
        if (travel > 0) {
            const double ideal = std::clamp(minimumValue() + (location.x - wide.origin.x - thumbWidth / 2) * range / travel,
                                            static_cast<double>(minimumValue()), static_cast<double>(maximumValue()));
            v += (ideal - before) * idealValueWeightForVerticalDistance(distance);
        }
    }
    // A result that is infinite or not a number, as an unbounded range can give, is dropped and
    // the old value stays.
    if (std::isfinite(v)) setValue_animated(static_cast<float>(std::clamp(v, static_cast<double>(minimumValue()),
                                                                           static_cast<double>(maximumValue()))),
                                            false);
    sendActionsForControlEvents(UIControlEventValueChanged);
    previousLocation_ = location;
}

void QVCustomSlider::restoreThumb() {
    // Without a tracking image the thumb was not swapped, so there is nothing to put back.
    if (!highlightedThumb_) return;
    setThumbImage_forState(thumb_, UIControlStateNormal);
    setThumbImage_forState(thumb_, UIControlStateHighlighted);
}

void QVCustomSlider::endTrackingWithTouch_withEvent(UITouch* touch, UIEvent* event) {
    restoreThumb();
    // Tracking is tested before the superclass handles the end of the touch.
    if (isTracking())
        if (auto d = delegate()) d->endTracking(*this);
    if (!fineScrubbing_) UISlider::endTrackingWithTouch_withEvent(touch, event);
}

void QVCustomSlider::cancelTrackingWithEvent(UIEvent* event) {
    restoreThumb();
    if (isTracking())
        if (auto d = delegate()) d->endTracking(*this);
    if (!fineScrubbing_) UISlider::cancelTrackingWithEvent(event);
}

std::string QVCustomSlider::accessibilityValue() const {
    if (type_ == kTypeTime) return QVAXDurationDescription(value());
    return UISlider::accessibilityValue();
}
