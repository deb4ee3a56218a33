#pragma once

#include <memory>
#include <string>

#include "UIKit/UISwitch.h"

class MPDetailSlider;
class UILabel;

// What a detail slider tells its owner while the user scrubs; every call is optional.
class MPDetailSliderDelegate {
public:
    virtual ~MPDetailSliderDelegate() = default;
    virtual void detailSliderTrackingDidBegin(MPDetailSlider&) {}
    virtual void detailSlider_didChangeValue(MPDetailSlider&, float) {}
    virtual void detailSlider_didChangeScrubSpeed(MPDetailSlider&, int) {}
    virtual void detailSliderTrackingDidEnd(MPDetailSlider&) {}
    virtual void detailSliderTrackingDidCancel(MPDetailSlider&) {}
};

// The media controls' position bar: elapsed time, a track with the playing position, time left. Its
// value is a time in seconds (0 ... duration). With detail scrubbing on, dragging the finger away from
// the bar slows the thumb in four speed steps (full, half, quarter, fine), each a band of
// kSpeedBandHeight points; the delegate hears every step as it changes. Style 3 is the overlay's (dark
// text and track for a light backdrop); other styles draw in white.
class MPDetailSlider : public UISlider {
public:
    static constexpr CGFloat kHeight = 34;
    static constexpr CGFloat kTimeLabelWidth = 48;
    static constexpr CGFloat kSpeedBandHeight = 50;
    // Shorter items scrub at full speed: there is no finer step worth showing.
    static constexpr double kMinimumDetailDuration = 10;

    explicit MPDetailSlider(CGRect frame = CGRectMake(0, 0, 200, kHeight), int style = 0);

    int style() const { return style_; }
    std::shared_ptr<MPDetailSliderDelegate> delegate() const { return delegate_.lock(); }
    // Held weakly.
    void setDelegate(const std::shared_ptr<MPDetailSliderDelegate>& delegate) { delegate_ = delegate; }

    double duration() const { return duration_; }
    // Seconds; NaN, infinite or negative count as 0.
    void setDuration(double duration);
    // The part of the item still to come that can be played (shown as the remaining time).
    double availableDuration() const { return availableDuration_; }
    void setAvailableDuration(double duration);
    int timeLabelStyle() const { return timeLabelStyle_; }
    void setTimeLabelStyle(int style) { timeLabelStyle_ = style; }
    // The value and the time labels together.
    void setValue_seconds(float seconds);

    bool allowsScrubbing() const { return allowsScrubbing_; }
    void setAllowsScrubbing(bool allows) { allowsScrubbing_ = allows; }
    bool allowsDetailScrubbing() const { return allowsDetailScrubbing_; }
    void setAllowsDetailScrubbing(bool allows) { allowsDetailScrubbing_ = allows; }
    bool detailScrubbingAvailableForCurrentDuration() const {
        return allowsDetailScrubbing_ && duration_ >= kMinimumDetailDuration;
    }

    // 0 full speed ... 3 fine; the step in force while tracking.
    int scrubSpeed() const { return scrubSpeed_; }
    std::string localizedScrubSpeedText() const;
    static int scrubSpeedForVerticalDistance(CGFloat distance);
    static double rateForScrubSpeed(int speed);

    const std::shared_ptr<UILabel>& elapsedLabel() const { return elapsed_; }
    const std::shared_ptr<UILabel>& remainingLabel() const { return remaining_; }
    // "0:07", "1:02:03"; NaN and negative times read 0:00.
    static std::string timeText(double seconds);

    CGSize intrinsicContentSize() const override;
    CGRect trackRectForBounds(CGRect bounds) const override;
    void layoutSubviews() override;
    bool beginTrackingWithTouch_withEvent(UITouch* touch, UIEvent* event) override;
    bool continueTrackingWithTouch_withEvent(UITouch* touch, UIEvent* event) override;
    void endTrackingWithTouch_withEvent(UITouch* touch, UIEvent* event) override;
    void cancelTrackingWithEvent(UIEvent* event) override;
    std::string accessibilityValue() const override;

private:
    void updateTimeLabels();

    int style_;
    double duration_ = 0, availableDuration_ = 0;
    int timeLabelStyle_ = 0;
    bool allowsScrubbing_ = true, allowsDetailScrubbing_ = true;
    int scrubSpeed_ = 0;
    CGFloat previousX_ = 0;
    std::shared_ptr<UILabel> elapsed_, remaining_;
    std::weak_ptr<MPDetailSliderDelegate> delegate_;
};
