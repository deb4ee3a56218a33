/*
 * Expands a view in place and makes room for it among the button's siblings. The sign of
 * adjustDelta_ is the whole state: the constructor and the touch action both pass it to
 * _validateUI, which shows or hides the button accordingly.
 */
#include "PJMoreButton.h"

#include "Foundation/NSBundle.h"
#include "ObjC/ObjCClass.h"
#include "UIKit/UIFont.h"

OBJC_REGISTER_CLASS(PJMoreButton, PJRightSideButton);

PJMoreButton::PJMoreButton(CGFloat delta, std::shared_ptr<UIView> viewToGrow)
    : PJRightSideButton(CGRectZero), adjustDelta_(delta), viewToGrow_(std::move(viewToGrow)) {
    titleLabel()->setFont(UIFont::fontWithName_size("Helvetica-Bold", 12));
    _validateUI();
    addTarget_action_forControlEvents(
        this, "_applyAction:", [this](UIControl& sender, UIEvent*) { _applyAction(&sender); }, UIControlEventTouchDown);
}

void PJMoreButton::_validateUI() {
    if (adjustDelta_ > 0) {
        setEnabled(true);
        setHidden(false);
        setTitle_forState(NSBundle::mainBundle()->localizedStringForKey_value_table("MoreButtonLabel", "", ""),
                          UIControlStateNormal);
    } else if (adjustDelta_ == 0) {
        setImage_forState(nullptr, UIControlStateNormal);
    } else {
        setEnabled(false);
        setHidden(true);
    }
}

void PJMoreButton::_applyAction(UIControl*) {
    const CGFloat delta = adjustDelta_;
    auto grow = [delta](UIView& view) {
        CGRect f = view.frame();
        f.size.height += delta;
        view.setFrame(f);
    };
    UIView::beginAnimations_context("CMMoreButtonAnimation", nullptr);
    UIView::setAnimationDuration(0.2);
    if (viewToGrow_) grow(*viewToGrow_);
    if (UIView* container = superview()) {
        grow(*container);
        // Taken before the loop, because the button is among the siblings and moves too.
        const CGFloat top = frame().origin.y;
        // From a copy: the list must not change under the loop.
        const auto siblings = container->subviews();
        for (const auto& view : siblings) {
            // The grown view keeps its origin. With a delta of 60 and the button at y 100, a
            // sibling at 120 goes to 180, the button to 160, and one at 80 stays.
            if (view == viewToGrow_ || view->frame().origin.y < top) continue;
            CGRect f = view->frame();
            f.origin.y += delta;
            view->setFrame(f);
        }
    }
    UIView::commitAnimations();
    // A delta of 60 becomes -60, which makes _validateUI disable and hide the button, so no second
    // touch can shrink the views again.
    adjustDelta_ = -adjustDelta_;
    _validateUI();
}
