#pragma once

#include <memory>

#include "QuartzCore/CAGradientLayer.h"
#include "UIKit/UIView.h"

// A tinted circle outline whose inside fills as a wedge from twelve o'clock: clockwise, or
// counter-clockwise with `direction` 1; `fills` NO shows the remainder instead. Animated changes run
// for as many seconds as the progress moves.
class QVPieProgressView : public UIView {
public:
    QVPieProgressView() : QVPieProgressView(CGRectZero) {}
    explicit QVPieProgressView(CGRect frame);

    bool fills() const { return fills_; }
    void setFills(bool fills) { fills_ = fills, updateFillPath(); }
    int32_t direction() const { return direction_; }
    void setDirection(int32_t direction) { direction_ = direction, updateFillPath(); }
    float progress() const { return progress_; }
    void setProgress(float progress) { setProgress_animated(progress, false); }
    void setProgress_animated(float progress, bool animated);

    CAShapeLayer* shapeLayer() const { return static_cast<CAShapeLayer*>(layer().get()); }
    const std::shared_ptr<CAShapeLayer>& fill() const { return fill_; }
    const std::shared_ptr<CAShapeLayer>& border() const { return border_; }
    // The wedge for a progress in the view's bounds (in the fill layer's turned space).
    CGPathRef fillPathForProgress(float progress) const;

    void setBounds(CGRect bounds) override;
    void setFrame(CGRect frame) override;
    void tintColorDidChange() override;

private:
    void updateFillPath();
    void placeLayers();

    bool fills_ = true;
    int32_t direction_ = 0;
    float progress_ = 0;
    std::shared_ptr<CAShapeLayer> fill_, border_;
};
using QVPieProgressViewRef = std::shared_ptr<QVPieProgressView>;
