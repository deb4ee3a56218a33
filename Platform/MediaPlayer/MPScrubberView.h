#pragma once

#include <functional>

#include "UIKit/UIView.h"

// The movie controls' position bar: a thin track, filled up to the playing time, with a round knob.
// Dragging or tapping along it reports the chosen time.
class MPScrubberView : public UIView {
public:
    MPScrubberView() : MPScrubberView(CGRectZero) {}
    explicit MPScrubberView(CGRect frame);

    // Seconds; the value is kept within 0 ... duration.
    void setDuration_value(double duration, double value);
    double duration() const { return duration_; }
    double value() const { return value_; }
    bool isTracking() const { return tracking_; }

    // Called with the chosen time while the user drags and when they let go.
    std::function<void(double seconds)> onScrub;

    void drawRect(CGRect rect) override;
    void touchesBegan_withEvent(const UITouchSet& touches, UIEvent* event) override;
    void touchesMoved_withEvent(const UITouchSet& touches, UIEvent* event) override;
    void touchesEnded_withEvent(const UITouchSet& touches, UIEvent* event) override;
    void touchesCancelled_withEvent(const UITouchSet& touches, UIEvent* event) override;

private:
    static constexpr CGFloat kKnob = 14;
    void scrubTo(const UITouchSet& touches);

    double duration_ = 0;
    double value_ = 0;
    bool tracking_ = false;
};
