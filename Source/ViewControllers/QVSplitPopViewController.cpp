/*
 * Switches a split view between two panes and a popover holding the left controller. Appearance,
 * rotation and layout all pass an orientation to setupModeForOrientation, which calls one of two
 * setup methods; popoverMode_ makes the repeated calls cheap. Each switch moves the left
 * controller between the base class's left slot and popover_, hands the bar button item to or from
 * the delegate, and reports the new mode last.
 */
#include "ViewControllers/QVSplitPopViewController.h"

#include "Foundation/NSException.h"
#include "Foundation/NSString.h"
#include "ObjC/ObjCClass.h"
#include "UIKit/UIControl.h"
#include "Utilities/QVDevicePredicates.h"

OBJC_REGISTER_CLASS(QVSplitPopViewController, QVSplitViewController);

namespace UIPopoverController_SPI {
void spi_setPopoverBackgroundStyleClear(UIPopoverController& popover) { popover._setPopoverBackgroundStyle(1); }
void spi_setPopoverBackgroundStyleCream(UIPopoverController& popover) { popover._setPopoverBackgroundStyle(2); }
}  // namespace UIPopoverController_SPI

QVSplitPopViewController::~QVSplitPopViewController() {
    delegate_.reset();
    // popover() hands out shared references, so the popover can outlast this controller and must
    // not keep it as its delegate.
    if (popover_) popover_->setDelegate(nullptr);
}

void QVSplitPopViewController::releaseViews() {
    barButtonPopSource_.reset();
    QVSplitViewController::releaseViews();
}

// forceSplit_ wins over the orientation. Any value other than the two landscape ones, upside-down
// portrait included, leads to popover mode.
void QVSplitPopViewController::setupModeForOrientation(UIInterfaceOrientation orientation) {
    if (orientation == UIInterfaceOrientationLandscapeLeft || orientation == UIInterfaceOrientationLandscapeRight || forceSplit_)
        setupSplitMode();
    else
        setupPopoverMode();
}

void QVSplitPopViewController::setupPopoverMode() {
    if (popoverMode_) return;
    // Set before the delegate is called, so a layout pass set off by its work finds the mode in
    // force and returns.
    popoverMode_ = true;
    barButtonPopSource_.reset();
    popover_.reset();
    auto delegate = delegate_.lock();
    barButtonPopSource_ = delegate ? delegate->addBarButtonItemForPopover(this) : nullptr;
    if (barButtonPopSource_) {
        // The item may outlive this controller in the delegate's toolbar.
        std::weak_ptr<UIViewController> weakSelf = sharedController();
        auto open = [weakSelf](UIBarButtonItem* sender) {
            if (auto self = std::static_pointer_cast<QVSplitPopViewController>(weakSelf.lock())) self->onPopoverButtonClick(sender);
        };
        // A bar button item with a custom view does not send its own action, so the touch is taken
        // from the control. No item is passed on then, and onPopoverButtonClick falls back to
        // barButtonPopSource_.
        if (auto control = std::dynamic_pointer_cast<UIControl>(barButtonPopSource_->customView()))
            control->addTarget_action_forControlEvents(this, "onPopoverButtonClick:", [open](UIControl&, UIEvent*) { open(nullptr); },
                                                       UIControlEventTouchUpInside);
        else
            barButtonPopSource_->setTarget_action(this, [open](UIBarButtonItem& item) { open(&item); });
    }
    // On a phone the left controller stays in its slot and popover_ stays null, so the button
    // opens nothing.
    if (isPad() && leftViewController()) {
        UIViewControllerRef left = leftViewController();
        left->removeFromParentViewController();
        popover_ = std::make_shared<UIPopoverController>(left);
        popover_->setDelegate(std::dynamic_pointer_cast<QVSplitPopViewController>(sharedController()));
        if (popoverBackgroundViewClass_) popover_->setPopoverBackgroundViewClass(popoverBackgroundViewClass_);
        if (style_ == 1) UIPopoverController_SPI::spi_setPopoverBackgroundStyleClear(*popover_);
        // Empties the slot and takes the controller's view out of the left pane. The popover
        // already holds the controller by then.
        setLeftViewController(nullptr);
    }
    // The size is copied at the switch: setPopoverContentSize merely stores its value, which
    // reaches the next popover made and not one that already exists.
    if (popover_) popover_->setPopoverContentSize(popoverContentSize_);
    if (delegate) delegate->splitPopViewController_didSwitchToPopover(this, true);
}

// popoverMode_ starts false, so a first appearance in landscape returns here and the delegate gets
// no didSwitch call.
void QVSplitPopViewController::setupSplitMode() {
    if (!popoverMode_) return;
    // The popover lets go of its content's view before the left pane takes it.
    UIViewControllerRef content = popover_ ? popover_->contentViewController() : nullptr;
    if (popover_) popover_->dismissPopoverAnimated(false);
    if (content) setLeftViewController(content);
    popoverMode_ = false;
    auto delegate = delegate_.lock();
    // Called while barButtonPopSource_ is still set, so the delegate receives the same item it
    // supplied.
    if (delegate && barButtonPopSource_) delegate->removeBarButtonItemForPopover_barButtonItem(this, barButtonPopSource_);
    barButtonPopSource_.reset();
    if (popover_) popover_->setDelegate(nullptr);
    popover_.reset();
    if (delegate) delegate->splitPopViewController_didSwitchToPopover(this, false);
}

void QVSplitPopViewController::onPopoverButtonClick(UIBarButtonItem* sender) {
    UIBarButtonItemRef anchor = sender ? std::static_pointer_cast<UIBarButtonItem>(sender->shared_from_this()) : barButtonPopSource_;
    // No anchor, or no popover (a phone): nothing to open.
    if (!anchor || !popover_) return;
    popover_->presentPopoverFromBarButtonItem_permittedArrowDirections_animated(anchor, UIPopoverArrowDirectionAny, true);
    // Has to follow the presentation: UIKit then lets touches through to the bar that holds the
    // item, and with the list emptied a tap there dismisses the popover instead.
    popover_->setPassthroughViews({});
    if (auto delegate = delegate_.lock()) delegate->splitPopViewController_showingPopover(this, true);
}

void QVSplitPopViewController::dismissPopoverAnimated(bool animated) {
    if (popover_) popover_->dismissPopoverAnimated(animated);
}

// UIKit calls this when the user dismisses the popover, not after dismissPopoverAnimated, so the
// delegate is not told of a closing done in code.
void QVSplitPopViewController::popoverControllerDidDismissPopover(UIPopoverController*) {
    if (auto delegate = delegate_.lock()) delegate->splitPopViewController_showingPopover(this, false);
}

void QVSplitPopViewController::viewWillAppear(bool animated) {
    QVSplitViewController::viewWillAppear(animated);
    auto delegate = delegate_.lock();
    // Comes before the delegate is used on the next line.
    NSAssert(delegate != nullptr, "%s needs delegate set", className());
    setupModeForOrientation(delegate->currentInterfaceOrientation());
}

void QVSplitPopViewController::willAnimateRotationToInterfaceOrientation_duration(UIInterfaceOrientation orientation, double duration) {
    QVSplitViewController::willAnimateRotationToInterfaceOrientation_duration(orientation, duration);
    setupModeForOrientation(orientation);
}

// Also where a changed forceSplit takes effect, as its setter does not switch the mode itself.
void QVSplitPopViewController::viewDidLayoutSubviews() {
    QVSplitViewController::viewDidLayoutSubviews();
    setupModeForOrientation(interfaceOrientation());
}

void QVSplitPopViewController::setEditing_animated(bool editing, bool animated) {
    QVSplitViewController::setEditing_animated(editing, animated);
    // The base class reaches the left slot, which is empty while the popover holds the controller,
    // so the popover's content has to be told separately.
    if (popoverMode_ && popover_ && popover_->contentViewController())
        popover_->contentViewController()->setEditing_animated(editing, animated);
}
