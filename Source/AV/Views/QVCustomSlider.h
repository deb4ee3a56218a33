#pragma once

#include <memory>

#include "UIKit/UISwitch.h"

class QVCustomSlider;

// What a scrubbing slider tells its owner; every call is optional.
class QVCustomSliderDelegate {
public:
    virtual ~QVCustomSliderDelegate() = default;
    // The fine-scrub speed step changed (slider.speed(): 0 full speed to 3 the finest).
    virtual void fineScrubSpeedChanged(QVCustomSlider&) {}
    // A touch the slider did not take (not on the thumb), where it landed in the slider.
    virtual void tapped_atLocation(QVCustomSlider&, CGPoint) {}
    virtual void beginTracking(QVCustomSlider&) {}
    virtual void endTracking(QVCustomSlider&) {}
};

// A scrubbing slider. With fine scrubbing on, dragging the finger away from the slider's line slows
// the thumb in four steps (the delegate hears each step), and moving down pulls the value toward the
// point under the finger, more weakly the farther the finger is. The thumb can be shifted toward the
// ends (`offset`), swapped for another image while tracking, and a time value is spoken as a duration.
class QVCustomSlider : public UISlider {
public:
    // `type` 1: the value is a time in seconds.
    static constexpr int kTypeTime = 1;

    explicit QVCustomSlider(CGRect frame = CGRectMake(0, 0, 118, 31)) : UISlider(frame) {}
    ~QVCustomSlider() override;

    CGPoint offset() const { return offset_; }
    void setOffset(CGPoint offset) { offset_ = offset, setNeedsDisplay(); }
    bool fineScrubbing() const { return fineScrubbing_; }
    void setFineScrubbing(bool on) { fineScrubbing_ = on; }
    int speed() const { return speed_; }
    void setSpeed(int speed) { speed_ = speed; }
    float factor() const { return factor_; }
    int type() const { return type_; }
    void setType(int type) { type_ = type; }
    // Held weakly: a delegate that goes away is simply no longer told.
    std::shared_ptr<QVCustomSliderDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<QVCustomSliderDelegate>& delegate) { delegate_ = delegate; }
    const UIImageRef& thumb() const { return thumb_; }
    void setThumb(UIImageRef thumb);
    const UIImageRef& highlightedThumb() const { return highlightedThumb_; }
    void setHighlightedThumb(UIImageRef thumb) { highlightedThumb_ = std::move(thumb); }

    CGRect thumbRectForBounds_trackRect_value(CGRect bounds, CGRect track, float value) const override;
    bool beginTrackingWithTouch_withEvent(UITouch* touch, UIEvent* event) override;
    bool continueTrackingWithTouch_withEvent(UITouch* touch, UIEvent* event) override;
    void endTrackingWithTouch_withEvent(UITouch* touch, UIEvent* event) override;
    void cancelTrackingWithEvent(UIEvent* event) override;
    std::string accessibilityValue() const override;

    // The speed factor for a finger at vertical position y (from 1 down to 0.09), on a tablet or a phone.
    static float scaleForVerticalDistance(double distance, bool pad);
    // The weight (0 to 1) with which the value moves toward the point under the finger.
    static float idealValueWeightForVerticalDistance(double distance);
    // The speed step (0 to 3) of a factor.
    static int speedStepForFactor(float factor);
    // Stores the factor and its step, telling the delegate when the step changes.
    void updateFactor(float factor);

private:
    void fineScrubStep(CGPoint location);
    void restoreThumb();

    CGPoint offset_ = CGPointZero;
    bool fineScrubbing_ = false;
    CGPoint previousLocation_ = CGPointZero, beginLocation_ = CGPointZero;
    float factor_ = 1;
    int speed_ = 0;
    int type_ = 0;
    UIImageRef thumb_, highlightedThumb_;
    std::weak_ptr<QVCustomSliderDelegate> delegate_;
};
