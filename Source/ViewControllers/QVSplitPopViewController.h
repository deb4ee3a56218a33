#pragma once

#include <memory>

#include "UIKit/UIBarButtonItem.h"
#include "UIKit/UIPopoverController.h"
#include "ViewControllers/QVSplitViewController.h"

class QVSplitPopViewController;

class QVSplitPopViewControllerDelegate {
public:
    virtual ~QVSplitPopViewControllerDelegate() = default;
    // The orientation in which the controller is about to appear.
    virtual UIInterfaceOrientation currentInterfaceOrientation() = 0;
    // The item that will open the popover; the delegate shows it (in its toolbar).
    virtual UIBarButtonItemRef addBarButtonItemForPopover(QVSplitPopViewController* controller) = 0;
    // Take the item away again.
    virtual void removeBarButtonItemForPopover_barButtonItem(QVSplitPopViewController* controller, const UIBarButtonItemRef& item) = 0;
    // Optional: the mode changed (true: now popover mode); the popover opened (true) or closed.
    virtual void splitPopViewController_didSwitchToPopover(QVSplitPopViewController*, bool /*popover*/) {}
    virtual void splitPopViewController_showingPopover(QVSplitPopViewController*, bool /*showing*/) {}
};

// The popover's private background styles.
namespace UIPopoverController_SPI {
void spi_setPopoverBackgroundStyleClear(UIPopoverController& popover);
void spi_setPopoverBackgroundStyleCream(UIPopoverController& popover);
}  // namespace UIPopoverController_SPI

// A split view controller whose left controller moves into a popover when there is no room for
// it. Landscape, or forceSplit: split mode, the two panes side by side. Portrait: popover mode; the
// delegate is asked for a bar button item that opens the popover, and on a tablet the left
// controller leaves the left pane for a popover (clear background with style 1). The mode is
// worked out again before every appearance (for the delegate's orientation), at every rotation and
// after every layout pass; switching to the mode in force changes nothing. A delegate is required
// (an assertion failure at appearance otherwise). Main thread only.
class QVSplitPopViewController : public QVSplitViewController, public UIPopoverControllerDelegate {
public:
    using QVSplitViewController::QVSplitViewController;
    ~QVSplitPopViewController() override;

    void releaseViews() override;

    std::shared_ptr<QVSplitPopViewControllerDelegate> delegate() const { return delegate_.lock(); }
    // Held weakly.
    void setDelegate(const std::shared_ptr<QVSplitPopViewControllerDelegate>& delegate) { delegate_ = delegate; }
    const UIBarButtonItemRef& barButtonPopSource() const { return barButtonPopSource_; }
    const UIPopoverControllerRef& popover() const { return popover_; }
    CGSize popoverContentSize() const { return popoverContentSize_; }
    void setPopoverContentSize(CGSize size) { popoverContentSize_ = size; }
    bool popoverMode() const { return popoverMode_; }
    void setPopoverMode(bool mode) { popoverMode_ = mode; }
    int32_t style() const { return style_; }
    void setStyle(int32_t style) { style_ = style; }
    const ObjCClass* popoverBackgroundViewClass() const { return popoverBackgroundViewClass_; }
    void setPopoverBackgroundViewClass(const ObjCClass* cls) { popoverBackgroundViewClass_ = cls; }
    bool forceSplit() const { return forceSplit_; }
    void setForceSplit(bool force) { forceSplit_ = force; }

    void setupModeForOrientation(UIInterfaceOrientation orientation);
    void setupSplitMode();
    void setupPopoverMode();
    // Opens the popover from the sender when it is a bar button item, else from barButtonPopSource.
    void onPopoverButtonClick(UIBarButtonItem* sender);
    void dismissPopoverAnimated(bool animated);

    void popoverControllerDidDismissPopover(UIPopoverController* popover) override;
    void viewWillAppear(bool animated) override;
    void willAnimateRotationToInterfaceOrientation_duration(UIInterfaceOrientation orientation, double duration) override;
    void viewDidLayoutSubviews() override;
    void setEditing_animated(bool editing, bool animated) override;

private:
    std::weak_ptr<QVSplitPopViewControllerDelegate> delegate_;
    UIBarButtonItemRef barButtonPopSource_;
    UIPopoverControllerRef popover_;
    CGSize popoverContentSize_{};
    bool popoverMode_ = false;
    int32_t style_ = 1;
    const ObjCClass* popoverBackgroundViewClass_ = nullptr;
    bool forceSplit_ = false;
};
using QVSplitPopViewControllerRef = std::shared_ptr<QVSplitPopViewController>;
