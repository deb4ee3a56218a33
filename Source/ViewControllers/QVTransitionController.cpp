/*
 * Hands the platform a fresh animator for a presentation and the same object again for the
 * matching dismissal. Both steps share animator_ and presented_, so a dismissal finds nothing
 * until a presentation has filled them. The animator reports back here, and its appearing flag
 * picks the handler.
 */
#include "ViewControllers/QVTransitionController.h"

#include "ObjC/ObjCClass.h"

OBJC_REGISTER_CLASS(QVTransitionController, NSObject);

QVTransitionAnimatorRef QVTransitionController::newTransitionAnimator() {
    auto animator = classforTransitionAnimator();
    // animator_ owns the animator, and the weak link back keeps the two from owning each other.
    animator->setDelegate(std::static_pointer_cast<QVTransitionController>(shared_from_this()));
    animator->setDuration(duration_);
    return animator;
}

UIViewControllerAnimatedTransitioningRef QVTransitionController::animationControllerForPresentedController_presentingController_sourceController(
    const UIViewControllerRef& presented, const UIViewControllerRef&, const UIViewControllerRef&) {
    animator_ = newTransitionAnimator();
    animator_->setAppearing(true);
    presented_ = presented;
    return animator_;
}

UIViewControllerAnimatedTransitioningRef QVTransitionController::animationControllerForDismissedController(const UIViewControllerRef& dismissed) {
    // Only the controller this animator presented slides back down through it.
    if (!animator_ || !dismissed || presented_.lock() != dismissed) return nullptr;
    animator_->setAppearing(false);
    return animator_;
}

void QVTransitionController::setDuration(double duration) {
    duration_ = duration;
    // An animation already running keeps the length it started with.
    if (animator_) animator_->setDuration(duration);
}

void QVTransitionController::transitionAnimationWillStart(QVTransitionAnimator& animator) {
    // The handler is copied first, so it may replace or clear its own slot while it runs.
    const Handler handler = animator.appearing() ? willOpen_ : willClose_;
    if (handler) handler();
}

void QVTransitionController::transitionAnimationEnded(QVTransitionAnimator& animator) {
    const Handler handler = animator.appearing() ? didOpen_ : didClose_;
    if (handler) handler();
}
