/*
 * Presents one popup at a time over a parent's view, with an optional mask, and takes it away
 * again. Both directions follow one scheme: begin the appearance transition, start the work chosen
 * by transitionStyle_, and leave view removal and the end of the transition to a finish closure
 * that runs at once or after animationDuration_. The closures own the popups they deal with, so
 * they do not depend on popup_, which may already hold the next one. Delegate calls are made only
 * for operations whose bit was set in popupFlags_ when the delegate was assigned.
 */
#include "ViewControllers/QVPopupController.h"

#include "Foundation/NSException.h"
#include "Foundation/NSString.h"
#include "ObjC/Methods.h"
#include "ObjC/ObjCClass.h"
#include "QuartzCore/CAMediaClock.h"
#include "UIKit/UIColor.h"

// The accessibility layer reads the mask by name.
OBJC_REGISTER_CLASS(QVPopupController, NSObject)
    .property("_mask", [](const QVPopupController& controller) { return Value(controller.mask()); });

// Behaviour added at run time (the accessibility layer's) starts with the controller and lets go of
// it first.
QVPopupController::QVPopupController() { objc::runLifecycleHook(*this, "init"); }

// The run-time hook goes first, while the mask and popup are still in place. The popup's view is
// removed only if loaded, because asking for view() would otherwise create one just to discard it.
QVPopupController::~QVPopupController() {
    objc::runLifecycleHook(*this, "dealloc");
    delegate_.reset();
    releaseMask();
    if (popup_ && popup_->isViewLoaded()) popup_->view()->removeFromSuperview();
}

void QVPopupController::setDelegate(const std::shared_ptr<QVPopupControllerDelegate>& delegate) {
    // Both tests are needed. A new delegate may sit at the address of a dead one, where the
    // pointers match but the weak reference is empty; and setting nullptr after the old delegate
    // died matches the empty weak reference but not the stored address. In either case the flags
    // must be read again.
    if (delegate.get() == delegateIdentity_ && delegate == delegate_.lock()) return;
    delegate_ = delegate;
    delegateIdentity_ = delegate.get();
    popupFlags_ = delegate ? delegate->popupControllerDelegateOperations() : 0;
}

// With flags of 5 (WillDismissPopup and AnimatePresent), asking for AnimateDismiss, which is 8,
// gives 0 and so false.
bool QVPopupController::delegateImplements(unsigned operation) const { return (popupFlags_ & operation) != 0; }

void QVPopupController::releaseMask() {
    if (mask_) mask_->removeFromSuperview();
    mask_.reset();
}

void QVPopupController::presentPopupViewController_parent_dimmedView_animated(const UIViewControllerRef& popup,
                                                                              const UIViewControllerRef& parent,
                                                                              const UIViewRef& dimmedView, bool animated) {
    // An implementation found at run time replaces the whole body, the argument checks below
    // included.
    if (auto imp = objc::lookup<&QVPopupController::presentPopupViewController_parent_dimmedView_animated>(
            this, "presentPopupViewController:parent:dimmedView:animated:"))
        return (*imp)(*this, popup, parent, dimmedView, animated);
    if (!popup) NSException::raise("InvalidArgumentException", "popup must not be nil");
    if (!parent) NSException::raise("InvalidArgumentException", "parent must not be nil");
    // Presenting the popup that shows again only moves it: it must not disappear as its own
    // predecessor.
    UIViewControllerRef old = popup_ == popup ? nullptr : popup_;

    // A different dimmed view, or nullptr, drops the old mask. The same view keeps its mask
    // untouched, so the dimming does not fade in a second time when one popup replaces another.
    if (dimmedView != dimmedView_) {
        releaseMask();
        dimmedView_ = dimmedView;
    }
    if (!mask_ && dimmedView) {
        // A new mask is expected only when no other popup is being replaced; presenting the
        // current popup again also counts, as old is then null.
        NSAssert(!old, "Should only not have a mask if already have popup.");
        mask_ = UIButton::buttonWithType(UIButtonTypeCustom);
        mask_->setFrame(dimmedView->bounds());
        mask_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
        mask_->setBackgroundColor(UIColor::colorWithRed_green_blue_alpha(0, 0, 0, 0.6));
        // The mask leaves its superview before this controller goes, so it never calls a dead one.
        mask_->addTarget_action_forControlEvents(this, "onMaskTap:", [this](UIControl&, UIEvent*) { onMaskTap(); },
                                                 UIControlEventTouchUpInside);
        dimmedView->addSubview(mask_);
        if (animated) {
            mask_->setAlpha(0);
            // The animation holds its own reference, so a dismissal that resets mask_ cannot leave
            // it with a dangling mask.
            auto mask = mask_;
            UIView::animateWithDuration_delay_options_animations_completion(
                animationDuration_, 0, 0, [mask] { mask->setAlpha(1); }, nullptr);
        } else {
            mask_->setAlpha(1);
        }
    }

    const UIViewRef& parentView = parent->view();
    if (!animated) {
        // The incoming view is in place before the outgoing one is removed, and each controller
        // gets its begin and end calls as a pair around its own change.
        popup->beginAppearanceTransition_animated(true, false);
        parentView->addSubview(popup->view());
        popup->endAppearanceTransition();
        if (old) {
            old->beginAppearanceTransition_animated(false, false);
            if (old->isViewLoaded()) old->view()->removeFromSuperview();
            old->endAppearanceTransition();
        }
    } else {
        popup->beginAppearanceTransition_animated(true, true);
        parentView->addSubview(popup->view());
        if (old) old->beginAppearanceTransition_animated(false, true);
        // How the outgoing popup ends once the animation has run (or, for styles that animate
        // nothing, once its time has passed).
        auto finish = [popup, old](bool) {
            // This closure holds both popups strongly and does not capture the controller, so the
            // appearance calls begun below are completed even if the controller is gone by then.
            popup->endAppearanceTransition();
            if (old) {
                if (old->isViewLoaded()) old->view()->removeFromSuperview();
                old->endAppearanceTransition();
            }
        };
        const auto delegate = delegate_.lock();
        UIView* popupView = popup->view().get();
        if (transitionStyle_ == TransitionStyleFade) {
            popup->view()->setCenter(parentView->center());
            popup->view()->setAlpha(0);
            UIView::animateWithDuration_delay_options_animations_completion(
                animationDuration_, 0, 0, [popupView] { popupView->setAlpha(1); }, finish);
        } else if (transitionStyle_ == TransitionStyleDelegate) {
            const bool replacing = old != nullptr;
            // A replacement asks only for AnimatePresentDismiss. A delegate that names just
            // AnimatePresent is therefore not called for it, and the change completes through
            // finish when the time is up.
            const bool asks = delegate && delegateImplements(replacing ? QVPopupControllerDelegate::AnimatePresentDismiss
                                                                       : QVPopupControllerDelegate::AnimatePresent);
            UIView* oldView = old && old->isViewLoaded() ? old->view().get() : nullptr;
            UIView::animateWithDuration_delay_options_animations_completion(
                animationDuration_, 0, 0,
                [this, delegate, asks, replacing, popupView, oldView] {
                    if (!asks) return;
                    if (replacing)
                        delegate->popupController_animatePresent_dismiss(this, popupView, oldView);
                    else
                        delegate->popupController_animatePresent(this, popupView);
                },
                finish);
        } else {
            CAMediaClock::scheduleAfter(animationDuration_, [finish] { finish(true); });
        }
    }
    popup_ = popup;
    parent_ = parent;
}

void QVPopupController::dismissPopupViewControllerAnimated(bool animated) {
    if (auto imp = objc::lookup<&QVPopupController::dismissPopupViewControllerAnimated>(this, "dismissPopupViewControllerAnimated:"))
        return (*imp)(*this, animated);
    dismissPopupViewControllerAnimated_withCompletionHandler(animated, nullptr);
}

void QVPopupController::dismissPopupViewControllerAnimated_withCompletionHandler(bool animated, std::function<void()> handler) {
    if (!popup_ || !parent_) return;
    // Reported before anything is released, so the delegate can still read popup(), parent() and
    // mask().
    if (auto d = delegate_.lock(); d && delegateImplements(QVPopupControllerDelegate::WillDismissPopup))
        d->popupControllerWillDismissPopup(this);

    // The controller is free for the next presentation at once, before any animation ends, and
    // before the reports below (which may present the next popup).
    const UIViewControllerRef popup = popup_;
    releaseMask();
    popup_.reset();
    parent_.reset();
    dimmedView_.reset();

    // A weak reference, because the controller may go before the animation ends. The popup's view
    // is then still removed and the handler still runs; only the did-dismiss report is left out.
    std::weak_ptr<NSObject> weakSelf = weak_from_this();
    auto finish = [weakSelf, popup, handler = std::move(handler)](bool) {
        if (popup->isViewLoaded()) popup->view()->removeFromSuperview();
        popup->endAppearanceTransition();
        if (auto self = std::static_pointer_cast<QVPopupController>(weakSelf.lock())) {
            // The delegate is looked up at the end, so one assigned during the animation receives
            // this report according to its own flags.
            if (auto d = self->delegate_.lock(); d && self->delegateImplements(QVPopupControllerDelegate::DidDismissPopup))
                d->popupControllerDidDismissPopup(self.get());
        }
        if (handler) handler();
    };
    if (!animated) {
        popup->beginAppearanceTransition_animated(false, false);
        // Runs inside this call, so the report and the handler are done before the method returns.
        finish(true);
        return;
    }
    popup->beginAppearanceTransition_animated(false, true);
    UIView* popupView = popup->isViewLoaded() ? popup->view().get() : nullptr;
    // A fade needs a view. If the popup's view was never loaded, this falls through to the last
    // branch, which just waits out the duration.
    if (transitionStyle_ == TransitionStyleFade && popupView) {
        UIView::animateWithDuration_delay_options_animations_completion(
            animationDuration_, 0, 0, [popupView] { popupView->setAlpha(0); }, finish);
    } else if (transitionStyle_ == TransitionStyleDelegate) {
        const auto delegate = delegate_.lock();
        const bool asks = delegate && delegateImplements(QVPopupControllerDelegate::AnimateDismiss);
        UIView::animateWithDuration_delay_options_animations_completion(
            animationDuration_, 0, 0,
            [this, delegate, asks, popupView] {
                if (asks) delegate->popupController_animateDismiss(this, popupView);
            },
            finish);
    } else {
        CAMediaClock::scheduleAfter(animationDuration_, [finish] { finish(true); });
    }
}

// Goes through the method that looks for a run-time implementation, so a replacement of it also
// handles taps on the mask.
void QVPopupController::onMaskTap() { dismissPopupViewControllerAnimated(true); }
