#include "Transitions/QVFlipTransition.h"

#include <numbers>

#include "ObjC/ObjCClass.h"
#include "QuartzCore/CALayer.h"

OBJC_REGISTER_CLASS(QVFlipTransition, QVViewControllerTransition);

namespace {
constexpr float kHalfTurn = static_cast<float>(std::numbers::pi / 2);
constexpr const char* kRotationKey = "transform";
} // namespace

void QVFlipTransition::copyFieldsTo(QVTransition& copy) const {
    QVViewControllerTransition::copyFieldsTo(copy);
    static_cast<QVFlipTransition&>(copy).clockwise_ = clockwise_;
}

CAAnimationRef QVFlipTransition::YRotationAnimationFromAngle_toAngle(float from, float to) {
    auto rotation = CAKeyframeAnimation::animationWithKeyPath(kRotationKey);
    rotation->setValues({CAValue(CATransform3DMakeRotation(from, 0, 1, 0)), CAValue(CATransform3DMakeRotation(to, 0, 1, 0))});
    rotation->setDuration(duration());
    rotation->setDelegate(sharedTransition());
    rotation->setRemovedOnCompletion(false);
    rotation->setFillMode(kCAFillModeForwards);
    return rotation;
}

void QVFlipTransition::prepareTransition() {
    QVViewControllerTransition::prepareTransition();
    if (auto to = toView()) to->setHidden(true);
}

// Forwards, the outgoing view turns from flat to edge-on (0 to a quarter turn) and the incoming one
// carries on from edge-on the other side to flat (minus a quarter turn to 0); reversed, both turn
// the other way. Each view ends flat, never mirrored.
void QVFlipTransition::performTransition() {
    auto from = fromView();
    if (!from) return;
    const float edgeOn = reverse() ? -kHalfTurn : kHalfTurn;
    fromViewRotationAnimation_ = addTrackedAnimation(*from->layer(), YRotationAnimationFromAngle_toAngle(0, edgeOn), kRotationKey);
}

void QVFlipTransition::animationDidStop_finished(CAAnimation* animation, bool finished) {
    auto keep = sharedTransition();
    if (animation && animation == fromViewRotationAnimation_.get()) {
        fromViewRotationAnimation_.reset();
        auto to = toView();
        auto from = fromView();
        if (to) {
            to->setHidden(false);
            const float edgeOn = reverse() ? kHalfTurn : -kHalfTurn;
            // Counted before the first half is let go, so the transition never runs out of animations.
            addTrackedAnimation(*to->layer(), YRotationAnimationFromAngle_toAngle(edgeOn, 0), kRotationKey);
        }
        if (from) from->setHidden(true);
    }
    QVViewControllerTransition::animationDidStop_finished(animation, finished);
}

void QVFlipTransition::cleanupTransition() {
    // Both views come out flat and visible: the outgoing one may be shown again by any transition.
    if (auto from = fromView()) {
        from->layer()->removeAnimationForKey(kRotationKey);
        from->setHidden(false);
    }
    if (auto to = toView()) to->layer()->removeAnimationForKey(kRotationKey);
    QVViewControllerTransition::cleanupTransition();
}
