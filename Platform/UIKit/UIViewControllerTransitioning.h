#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "UIKit/UIViewController.h"

// Keys of the two controllers of a presentation or dismissal.
inline constexpr std::string_view UITransitionContextFromViewControllerKey = "UITransitionContextFromViewControllerKey";
inline constexpr std::string_view UITransitionContextToViewControllerKey = "UITransitionContextToViewControllerKey";

// What an animator is handed for one presentation or dismissal: the two controllers ("from" is the
// one going away: the presenting controller of a presentation, the presented one of a dismissal),
// the view the animation happens in, and the call that ends it.
class UIViewControllerContextTransitioning {
public:
    virtual ~UIViewControllerContextTransitioning() = default;
    virtual UIView* containerView() const = 0;
    // False for a presentation or dismissal asked for without animation: animate over 0 seconds.
    virtual bool isAnimated() const = 0;
    virtual UIModalPresentationStyle presentationStyle() const = 0;
    virtual UIViewControllerRef viewControllerForKey(std::string_view key) const = 0;
    // Where the controller's view is before, and is to be after, the transition (the zero
    // rectangle when the transition does not place it).
    virtual CGRect initialFrameForViewController(const UIViewController* controller) const = 0;
    virtual CGRect finalFrameForViewController(const UIViewController* controller) const = 0;
    // Ends the transition; the animator must call it exactly once (later calls do nothing).
    virtual void completeTransition(bool didComplete) = 0;
    virtual bool transitionWasCancelled() const { return false; }
};
using UIViewControllerContextTransitioningRef = std::shared_ptr<UIViewControllerContextTransitioning>;

// Animates a presentation or a dismissal in place of the platform's own slide or fade. The platform
// has already put the presented view in the container at its frame when animateTransition is called
// for a presentation, and the presenting view back in place for a dismissal; the animator moves
// them as it likes and calls completeTransition once. animationEnded follows, after the platform's
// appearance calls and the presenter's completion.
class UIViewControllerAnimatedTransitioning {
public:
    virtual ~UIViewControllerAnimatedTransitioning() = default;
    virtual double transitionDuration(const UIViewControllerContextTransitioning* context) = 0;
    virtual void animateTransition(const UIViewControllerContextTransitioningRef& context) = 0;
    virtual void animationEnded(bool /*transitionCompleted*/) {}
};
using UIViewControllerAnimatedTransitioningRef = std::shared_ptr<UIViewControllerAnimatedTransitioning>;

// The platform's context: it answers what it was built with and runs `onComplete` once.
class UIPlatformTransitionContext : public UIViewControllerContextTransitioning {
public:
    struct Setup {
        UIView* container = nullptr;
        bool animated = false;
        UIModalPresentationStyle style = UIModalPresentationFullScreen;
        UIViewControllerRef from, to;
        CGRect fromInitialFrame{}, toFinalFrame{};
    };
    UIPlatformTransitionContext(Setup setup, std::function<void(bool)> onComplete)
        : setup_(std::move(setup)), onComplete_(std::move(onComplete)) {}

    UIView* containerView() const override { return setup_.container; }
    bool isAnimated() const override { return setup_.animated; }
    UIModalPresentationStyle presentationStyle() const override { return setup_.style; }
    UIViewControllerRef viewControllerForKey(std::string_view key) const override;
    CGRect initialFrameForViewController(const UIViewController* controller) const override;
    CGRect finalFrameForViewController(const UIViewController* controller) const override;
    void completeTransition(bool didComplete) override;
    bool isComplete() const { return complete_; }

private:
    Setup setup_;
    std::function<void(bool)> onComplete_;
    bool complete_ = false;
};
