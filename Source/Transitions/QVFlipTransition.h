#pragma once

#include "Transitions/QVViewControllerTransition.h"

// Turns the outgoing view edge-on about its vertical axis, then the incoming view from edge-on to
// flat, each half taking the whole duration (so a flip lasts twice the duration). Reversed, both
// halves turn the other way. Both views are flat and shown again when it ends, so any later
// transition can show either of them.
class QVFlipTransition : public QVViewControllerTransition {
public:
    // Carried by copies; the turn does not depend on it.
    bool clockwise() const { return clockwise_; }
    void setClockwise(bool clockwise) { clockwise_ = clockwise; }
    // The first half's animation, as attached to the outgoing layer, while it runs.
    const CAAnimationRef& fromViewRotationAnimation() const { return fromViewRotationAnimation_; }
    void setFromViewRotationAnimation(CAAnimationRef animation) { fromViewRotationAnimation_ = std::move(animation); }

    bool allowsReverseTransition() const override { return true; }

    void prepareTransition() override;
    void performTransition() override;
    void cleanupTransition() override;
    // The first half's end starts the second half before the transition's own bookkeeping runs.
    void animationDidStop_finished(CAAnimation* animation, bool finished) override;

    // A keyframe animation of "transform" between rotations by the two angles about the vertical
    // axis (no perspective), over the duration, with this transition as delegate, kept on the layer
    // when it ends (fill mode forwards).
    CAAnimationRef YRotationAnimationFromAngle_toAngle(float from, float to);

protected:
    std::shared_ptr<QVTransition> makeInstance() const override { return std::make_shared<QVFlipTransition>(); }
    void copyFieldsTo(QVTransition& copy) const override;

private:
    bool clockwise_ = true;
    CAAnimationRef fromViewRotationAnimation_;
};
