#pragma once

#include <memory>

#include "UIKit/UIViewController.h"
#include "UIKit/UIViewControllerTransitioning.h"

class UIPresentationController;
class UIWindow;

// Asked how a presentation adapts when the window's width is compact (a phone). The default answer
// is full screen; UIModalPresentationNone keeps the style asked for.
class UIAdaptivePresentationControllerDelegate {
public:
    virtual ~UIAdaptivePresentationControllerDelegate() = default;
    virtual UIModalPresentationStyle adaptivePresentationStyleForPresentationController(UIPresentationController*) {
        return UIModalPresentationFullScreen;
    }
    // Asked first; the default asks the question above.
    virtual UIModalPresentationStyle adaptivePresentationStyleForPresentationController_traitCollection(
        UIPresentationController* controller, const UITraitCollectionRef&) {
        return adaptivePresentationStyleForPresentationController(controller);
    }
};

// A presented controller's transitioning delegate (held weakly by the controller): hands out the
// presentation controller of a custom-style presentation (modalPresentationStyle
// UIModalPresentationCustom; nullptr leaves the default one), and, for any style but the popover,
// the animators of the presentation and of the dismissal (nullptr leaves the platform's slide or
// fade). An animator is used whether or not the presentation is animated: the context then says it
// is not animated.
class UIViewControllerTransitioningDelegate {
public:
    virtual ~UIViewControllerTransitioningDelegate() = default;
    virtual std::shared_ptr<UIPresentationController> presentationControllerForPresentedViewController_presentingViewController_sourceViewController(
        const UIViewControllerRef& /*presented*/, const UIViewControllerRef& /*presenting*/, const UIViewControllerRef& /*source*/) {
        return nullptr;
    }
    virtual UIViewControllerAnimatedTransitioningRef animationControllerForPresentedController_presentingController_sourceController(
        const UIViewControllerRef& /*presented*/, const UIViewControllerRef& /*presenting*/, const UIViewControllerRef& /*source*/) {
        return nullptr;
    }
    virtual UIViewControllerAnimatedTransitioningRef animationControllerForDismissedController(const UIViewControllerRef& /*dismissed*/) {
        return nullptr;
    }
};

// Manages one presentation of a view controller: where the presented view goes and what surrounds
// it. A controller gets one on first use of presentationController() (a UIPopoverPresentationController
// for the popover style) and keeps it; it is replaced when the style changed while nothing shows.
// It holds both controllers weakly.
//
// Styles as shown (presentationStyleInUse, fixed when the presentation starts):
//   full screen         the presented view fills the window; the presenting view leaves the window and
//                       gets disappear calls until the dismissal
//   over full screen    the same frame; the presenting view stays and is told nothing
//   current context,    the presented view covers the view of the nearest controller (from the one
//   over current context  that presents) that definesPresentationContext, which becomes the presenting
//                       controller; current context takes that view away as full screen does
//   page sheet          the window's portrait width (its shorter side) at full height, centred
//   form sheet          540 x 620 points, centred (both within the window)
//   popover             a panel beside an anchor (UIPopoverPresentationController)
//   custom              the frame this controller (or the subclass a transitioning delegate made) answers
//   other values        (the platform's private styles) as over full screen
// Sheets, popovers and custom presentations sit in a container view over the whole window; sheets
// put a dimming view (black, 40 % opaque) behind the presented view, which takes the touches
// meant for what is behind. For the other styles the container is the window itself. Sheets and
// popovers adapt in a compact width: the delegate is asked (default full screen), and
// UIModalPresentationNone keeps the style. Adaptation happens once, when the presentation starts.
class UIPresentationController : public NSObject {
public:
    UIPresentationController(const UIViewControllerRef& presented, const UIViewControllerRef& presenting);
    ~UIPresentationController() override;

    UIViewControllerRef presentedViewController() const { return presented_.lock(); }
    // Set when the presentation starts.
    UIViewControllerRef presentingViewController() const { return presenting_.lock(); }
    // While the presentation shows (nullptr otherwise).
    UIView* containerView() const;
    // The view that is placed in the container: the presented controller's view (a popover answers
    // its panel, which holds that view).
    virtual UIView* presentedView() const;
    // The presented view's frame in the container for the style in use.
    virtual CGRect frameOfPresentedViewInContainerView() const;
    // Whether the presenting view leaves the window while this presentation shows.
    virtual bool shouldRemovePresentersView() const;

    // The presented controller's style.
    UIModalPresentationStyle presentationStyle() const;
    // The style the presentation would take in the presenting window's traits now (the override's
    // size classes win where it specifies them).
    UIModalPresentationStyle adaptivePresentationStyle() const;
    UIModalPresentationStyle adaptivePresentationStyleForTraitCollection(const UITraitCollectionRef& traits) const;
    // The style the presentation shows with (its adapted style), fixed when it starts.
    UIModalPresentationStyle presentationStyleInUse() const { return styleInUse_; }
    std::shared_ptr<UIAdaptivePresentationControllerDelegate> delegate() const { return delegate_.lock(); }
    // Held weakly.
    void setDelegate(const std::shared_ptr<UIAdaptivePresentationControllerDelegate>& d) { delegate_ = d; }
    const UITraitCollectionRef& overrideTraitCollection() const { return overrideTraits_; }
    void setOverrideTraitCollection(UITraitCollectionRef traits) { overrideTraits_ = std::move(traits); }
    // The view behind a sheet (nullptr for other styles and when nothing shows).
    UIView* dimmingView() const { return dimming_.get(); }

    // Hooks around the transitions. Will-begin runs once the container is ready, before the presented
    // view joins it (after the appearance will-calls); did-end runs after the animation, before the
    // appearance did-calls. The dismissal's did-end runs once the views have left.
    virtual void presentationTransitionWillBegin() {}
    virtual void presentationTransitionDidEnd(bool /*completed*/) {}
    virtual void dismissalTransitionWillBegin() {}
    virtual void dismissalTransitionDidEnd(bool /*completed*/) {}
    // Around each layout pass of a container view of its own.
    virtual void containerViewWillLayoutSubviews() {}
    virtual void containerViewDidLayoutSubviews() {}

protected:
    // The window the presentation shows in (nullptr when nothing shows).
    UIWindow* window() const;
    // Builds what the style in use needs (container, dimming view) in the window.
    virtual void buildContainer(UIWindow& window);
    // Takes away the container, the dimming view and the presented view.
    virtual void tearDownContainer();
    // Puts the presented view into the container at its frame.
    virtual void placePresentedView();
    // Lays out the container's own views (dimming view, presented view) after it changed size.
    virtual void layoutContainerContents();
    // A touch that began on the container itself (outside the presented view) ended.
    virtual void containerTapped() {}
    // Whether a touch at this point of the window goes through the container to the views behind.
    virtual bool passesThroughAt(CGPoint /*pointInWindow*/) const { return false; }
    // Makes a container view over the whole window holding this controller (and keepAlive) until the
    // container is torn down.
    void makeContainer(UIWindow& window, std::shared_ptr<NSObject> keepAlive);

    // Starts a presentation in the window: fixes the style in use and builds the container.
    void beginPresentation(UIWindow& window, const UIViewControllerRef& presenting, CGRect contextFrame);
    // Takes the container away; nothing shows any more.
    void endPresentation();

    UIModalPresentationStyle styleInUse_ = UIModalPresentationFullScreen;
    // Weak: a controller may outlive the window it was presented in.
    std::weak_ptr<UIView> window_;
    // Whether a presentation shows (or is about to).
    bool inUse_ = false;

private:
    friend class UIViewController;
    friend class UIPresentationContainerView;

    std::weak_ptr<UIViewController> presented_, presenting_;
    std::weak_ptr<UIAdaptivePresentationControllerDelegate> delegate_;
    UITraitCollectionRef overrideTraits_;
    // Its own container (held by the window; absent for the styles that use the window).
    std::weak_ptr<UIView> container_;
    std::shared_ptr<UIView> dimming_;
    // The frame of the context controller's view in the window (context styles).
    CGRect contextFrame_{};
    // The style it was made for (replaced when the controller's style changes while unused).
    UIModalPresentationStyle madeFor_ = UIModalPresentationFullScreen;
};
using UIPresentationControllerRef = std::shared_ptr<UIPresentationController>;
