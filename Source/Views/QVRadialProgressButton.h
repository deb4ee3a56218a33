#pragma once

#include <memory>

#include "UIKit/UIButton.h"

// A download button: a round well image with a play or pause image on top (selected: the other),
// behind which the progress is painted as a wedge growing clockwise from twelve o'clock, in
// `progressColor` (`selectedProgressColor` while selected, when set), the rest in
// `emptyProgressColor` when set. The theme's stylizeRadialProgressButton gives it grey artwork.
class QVRadialProgressButton : public UIButton {
public:
    QVRadialProgressButton() : QVRadialProgressButton(CGRectZero) {}
    explicit QVRadialProgressButton(CGRect frame);

    // Red 32, green 143, blue 254 (of 255) while none is set.
    UIColorRef progressColor() const;
    void setProgressColor(UIColorRef c) { progressColor_ = std::move(c), setNeedsDisplay(); }
    const UIColorRef& emptyProgressColor() const { return emptyProgressColor_; }
    void setEmptyProgressColor(UIColorRef c) { emptyProgressColor_ = std::move(c), setNeedsDisplay(); }
    const UIColorRef& selectedProgressColor() const { return selectedProgressColor_; }
    void setSelectedProgressColor(UIColorRef c) { selectedProgressColor_ = std::move(c), setNeedsDisplay(); }
    float progress() const { return progress_; }
    void setProgress(float progress);

    // The normal background image's size (zero without one).
    CGSize sizeThatFits(CGSize size) const override;
    // The current background image's size, centred (x rounded down, y up).
    CGRect backgroundRectForBounds(CGRect bounds) const override;
    CGRect contentRectForBounds(CGRect bounds) const override { return backgroundRectForBounds(bounds); }
    void drawRect(CGRect rect) override;

private:
    friend struct QVRadialProgressButtonRegistration;
    UIColorRef progressColor_, emptyProgressColor_, selectedProgressColor_;
    float progress_ = 0;
};
using QVRadialProgressButtonRef = std::shared_ptr<QVRadialProgressButton>;
