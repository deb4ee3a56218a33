/*
 * Answers an animator's questions from the Setup it was built with, matching controllers by
 * identity, and turns the animator's completion call into one run of the stored callback.
 */
#include "UIKit/UIViewControllerTransitioning.h"

UIViewControllerRef UIPlatformTransitionContext::viewControllerForKey(std::string_view key) const {
    if (key == UITransitionContextFromViewControllerKey) return setup_.from;
    if (key == UITransitionContextToViewControllerKey) return setup_.to;
    return nullptr;
}

CGRect UIPlatformTransitionContext::initialFrameForViewController(const UIViewController* controller) const {
    return controller && controller == setup_.from.get() ? setup_.fromInitialFrame : CGRectZero;
}

CGRect UIPlatformTransitionContext::finalFrameForViewController(const UIViewController* controller) const {
    return controller && controller == setup_.to.get() ? setup_.toFinalFrame : CGRectZero;
}

void UIPlatformTransitionContext::completeTransition(bool didComplete) {
    if (complete_) return;
    complete_ = true;
    // Moving the callback out and emptying the member frees what it captured once the call
    // returns, even if the context lives on.
    auto onComplete = std::move(onComplete_);
    onComplete_ = nullptr;
    if (onComplete) onComplete(didComplete);
}
