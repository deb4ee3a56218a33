#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "Foundation/NSObject.h"
#include "UIKit/UIButton.h"
#include "UIKit/UIViewController.h"

class QVPopupController;

// Every operation is optional: a delegate names the ones it implements in
// popupControllerDelegateOperations(), which the controller reads once, when the delegate is set.
class QVPopupControllerDelegate {
public:
    enum Operation : unsigned {
        WillDismissPopup = 1u << 0,
        DidDismissPopup = 1u << 1,
        AnimatePresent = 1u << 2,
        AnimateDismiss = 1u << 3,
        AnimatePresentDismiss = 1u << 4,
    };
    virtual ~QVPopupControllerDelegate() = default;
    virtual unsigned popupControllerDelegateOperations() const { return 0; }

    virtual void popupControllerWillDismissPopup(QVPopupController*) {}
    virtual void popupControllerDidDismissPopup(QVPopupController*) {}
    // Inside the controller's animation (style 3): set the end state of the incoming popup's view, of
    // the outgoing one's, or of both when a popup replaces another.
    virtual void popupController_animatePresent(QVPopupController*, UIView* /*present*/) {}
    virtual void popupController_animateDismiss(QVPopupController*, UIView* /*dismiss*/) {}
    virtual void popupController_animatePresent_dismiss(QVPopupController*, UIView* /*present*/, UIView* /*dismiss*/) {}
};

// Shows a view controller as a popup over a parent controller's view, with a dimming mask over a
// given view behind it; a tap on the mask dismisses the popup (animated). The popup is not a child
// controller, so this controller sends it its appearance calls itself. A new popup may replace the
// one shown: over the same dimmed view it keeps the mask.
//
// Animated presentation and dismissal take animationDuration and depend on transitionStyle:
//   1: the popup takes the parent view's centre and fades in (out);
//   3: the delegate animates (popupController_animatePresent / _animatePresent_dismiss / _animateDismiss);
//   any other value: nothing moves, and everything completes after animationDuration as it would
//   at once without animation.
// A dismissal frees the controller at once (mask, popup and parent released) even while the popup's
// view still fades; its completion runs after the popup's viewDidDisappear and the did-dismiss report.
// Main thread only.
class QVPopupController : public NSObject {
public:
    enum TransitionStyle : int32_t { TransitionStyleNone = 0, TransitionStyleFade = 1, TransitionStyleDelegate = 3 };

    QVPopupController();
    ~QVPopupController() override;

    std::shared_ptr<QVPopupControllerDelegate> delegate() const { return delegate_.lock(); }
    // Held weakly; the optional operations are looked up here, once per new delegate.
    void setDelegate(const std::shared_ptr<QVPopupControllerDelegate>& delegate);

    int32_t transitionStyle() const { return transitionStyle_; }
    void setTransitionStyle(int32_t style) { transitionStyle_ = style; }
    double animationDuration() const { return animationDuration_; }
    void setAnimationDuration(double seconds) { animationDuration_ = seconds; }

    const UIViewControllerRef& popup() const { return popup_; }
    const UIViewControllerRef& parent() const { return parent_; }
    const UIViewRef& dimmedView() const { return dimmedView_; }
    // The dimming mask over the dimmed view, or nullptr.
    const std::shared_ptr<UIButton>& mask() const { return mask_; }

    // Raises InvalidArgumentException for a missing popup or parent. A dimmed view of nullptr shows
    // the popup without a mask (nothing then dismisses it on a tap).
    virtual void presentPopupViewController_parent_dimmedView_animated(const UIViewControllerRef& popup,
                                                                       const UIViewControllerRef& parent,
                                                                       const UIViewRef& dimmedView, bool animated);
    virtual void dismissPopupViewControllerAnimated(bool animated);
    // Nothing shown: nothing happens and the handler does not run.
    void dismissPopupViewControllerAnimated_withCompletionHandler(bool animated, std::function<void()> handler);
    // The mask's action.
    void onMaskTap();

    // The flags read from the delegate when it was set (QVPopupControllerDelegate::Operation bits).
    unsigned popupFlags() const { return popupFlags_; }

private:
    bool delegateImplements(unsigned operation) const;
    void releaseMask();

    std::weak_ptr<QVPopupControllerDelegate> delegate_;
    const void* delegateIdentity_ = nullptr;
    int32_t transitionStyle_ = TransitionStyleNone;
    UIViewControllerRef parent_;
    UIViewRef dimmedView_;
    UIViewControllerRef popup_;
    std::shared_ptr<UIButton> mask_;
    double animationDuration_ = double(0.3f);
    unsigned popupFlags_ = 0;
};
using QVPopupControllerRef = std::shared_ptr<QVPopupController>;
