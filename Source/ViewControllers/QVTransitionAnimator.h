#pragma once

#include <memory>

#include "Foundation/NSObject.h"
#include "UIKit/UIViewControllerTransitioning.h"

class QVTransitionAnimator;

// Told when the animator's animation starts and when the platform says the transition ended.
class QVTransitionAnimatorDelegate {
public:
    virtual ~QVTransitionAnimatorDelegate() = default;
    virtual void transitionAnimationWillStart(QVTransitionAnimator& animator) = 0;
    virtual void transitionAnimationEnded(QVTransitionAnimator& animator) = 0;
};

// Slides a presented controller's view up from one full height below its place, and, dismissing,
// down again by its height. Duration: `duration`, or 0.4 s when it is 0 (0 when the context is not
// animated). The transition always completes, whatever the animation reports.
class QVTransitionAnimator : public NSObject, public UIViewControllerAnimatedTransitioning {
public:
    // True while serving a presentation, false for the dismissal.
    bool appearing() const { return appearing_; }
    void setAppearing(bool appearing) { appearing_ = appearing; }
    // Held weakly.
    std::shared_ptr<QVTransitionAnimatorDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<QVTransitionAnimatorDelegate>& delegate) { delegate_ = delegate; }
    double duration() const { return duration_; }
    void setDuration(double duration) { duration_ = duration; }

    static constexpr double kDefaultDuration = 0.4;

    double transitionDuration(const UIViewControllerContextTransitioning* context) override;
    void animateTransition(const UIViewControllerContextTransitioningRef& context) override;
    // The platform's end of the transition: the delegate hears it.
    void animationEnded(bool transitionCompleted) override;
    void willStartAnimation();

private:
    bool appearing_ = false;
    std::weak_ptr<QVTransitionAnimatorDelegate> delegate_;
    double duration_ = 0;
};
using QVTransitionAnimatorRef = std::shared_ptr<QVTransitionAnimator>;
