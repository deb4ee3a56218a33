#pragma once

#include <functional>
#include <memory>

#include "UIKit/UIPresentationController.h"
#include "ViewControllers/QVTransitionAnimator.h"

// A presented controller's transitioning delegate that slides it up from the bottom edge and down
// again (QVTransitionAnimator), and turns the animation's start and end into four handlers. Each
// presentation gets a new animator; the dismissal animator answers only for the controller that
// animator presented (any other dismissal is left to the platform). Set it with
// setTransitioningDelegate (held weakly there: keep the controller alive). Main thread only.
class QVTransitionController : public NSObject,
                               public UIViewControllerTransitioningDelegate,
                               public QVTransitionAnimatorDelegate {
public:
    using Handler = std::function<void()>;

    UIViewControllerAnimatedTransitioningRef animationControllerForPresentedController_presentingController_sourceController(
        const UIViewControllerRef& presented, const UIViewControllerRef& presenting, const UIViewControllerRef& source) override;
    UIViewControllerAnimatedTransitioningRef animationControllerForDismissedController(const UIViewControllerRef& dismissed) override;

    // A new animator of the class classforTransitionAnimator makes, with this controller as its
    // delegate and its duration.
    QVTransitionAnimatorRef newTransitionAnimator();
    // Subclasses answer an animator of their own.
    virtual QVTransitionAnimatorRef classforTransitionAnimator() const { return std::make_shared<QVTransitionAnimator>(); }

    // 0: the animator's default (0.4 s). Also given to the current animator.
    double duration() const { return duration_; }
    void setDuration(double duration);

    const Handler& willOpenHandler() const { return willOpen_; }
    void setWillOpenHandler(Handler h) { willOpen_ = std::move(h); }
    const Handler& didOpenHandler() const { return didOpen_; }
    void setDidOpenHandler(Handler h) { didOpen_ = std::move(h); }
    const Handler& willCloseHandler() const { return willClose_; }
    void setWillCloseHandler(Handler h) { willClose_ = std::move(h); }
    const Handler& didCloseHandler() const { return didClose_; }
    void setDidCloseHandler(Handler h) { didClose_ = std::move(h); }

    // The animator of the latest presentation.
    const QVTransitionAnimatorRef& animator() const { return animator_; }
    void setAnimator(QVTransitionAnimatorRef animator) { animator_ = std::move(animator); }

    void transitionAnimationWillStart(QVTransitionAnimator& animator) override;
    void transitionAnimationEnded(QVTransitionAnimator& animator) override;

private:
    Handler willOpen_, didOpen_, willClose_, didClose_;
    QVTransitionAnimatorRef animator_;
    // The controller the current animator presented.
    std::weak_ptr<UIViewController> presented_;
    double duration_ = 0;
};
using QVTransitionControllerRef = std::shared_ptr<QVTransitionController>;
