/*
 * Swaps child controllers under a segmented control, with the titles and the children supplied by
 * a subclass's overrides. viewDidLoad builds the control and selects the first segment but
 * installs no child. Each swap goes through segmentSelectionChange, whether the user tapped or
 * refreshSelection was called, and ends with the change hook.
 */
#include "SegmentedControlContainerViewController.h"

#include "Foundation/NSLog.h"
#include "NavigationUtil.h"
#include "ObjC/ObjCClass.h"
#include "UIKit/UIFont.h"
#include "UIKit/UINavigationItem.h"
#include "UIKit/UISegmentedControl.h"

OBJC_REGISTER_CLASS(SegmentedControlContainerViewController, UIViewController)
    .property("segmentedControl", [](const SegmentedControlContainerViewController& c) { return Value(c.segmentedControl()); })
    .property("currentViewController",
              [](const SegmentedControlContainerViewController& c) { return Value(c.currentViewController()); });

SegmentedControlContainerViewController::SegmentedControlContainerViewController() = default;

std::vector<std::string> SegmentedControlContainerViewController::segmentItems() { return {}; }

std::shared_ptr<UIViewController> SegmentedControlContainerViewController::viewControllerForSelectedIndex(long) {
    return nullptr;
}

void SegmentedControlContainerViewController::viewControllerChangedFrom_to(const std::shared_ptr<UIViewController>&,
                                                                           const std::shared_ptr<UIViewController>&) {}

void SegmentedControlContainerViewController::viewDidLoad() {
    UIViewController::viewDidLoad();
    setAutomaticallyAdjustsScrollViewInsets(false);
    const std::vector<std::string> titles = segmentItems();
    std::vector<Value> items(titles.begin(), titles.end());
    segmentedControl_ = std::make_shared<UISegmentedControl>(items);
    segmentedControl_->addTarget_action_forControlEvents(
        this, "segmentSelectionChange", [this](UIControl&, UIEvent*) { segmentSelectionChange(); },
        UIControlEventValueChanged);
    segmentedControl_->setTitleTextAttributes_forState({{NSFontAttributeName, Value(UIFont::boldSystemFontOfSize(11))}},
                                                       UIControlStateNormal);
    // Setting the index in code sends no value-changed event, so the first child appears only when
    // the subclass calls refreshSelection.
    segmentedControl_->setSelectedSegmentIndex(0);
    // With one title the control is still made, though never put in the bar, and it supplies index
    // 0 to segmentSelectionChange.
    if (titles.size() == 1) {
        navigationItem()->setTitle(titles.front());
    } else {
        segmentedControl_->sizeToFit();
        navigationItem()->setTitleView(segmentedControl_);
    }
}

void SegmentedControlContainerViewController::segmentSelectionChange() {
    auto self = sharedController();
    // This copy keeps the old child alive after the member is reassigned, so the hook at the end
    // can still use it.
    auto previous = currentViewController_;
    // The old child leaves before the next one is asked for, so two children are never installed
    // together. A subclass may return the same controller again; it is then removed and added
    // back.
    if (previous) ViewContainmentUtil::removeChildViewController_fromParent(previous, self);
    const long index = segmentedControl_ ? segmentedControl_->selectedSegmentIndex() : 0;
    currentViewController_ = viewControllerForSelectedIndex(index);
    if (currentViewController_) {
        ViewContainmentUtil::addChildViewController_toParrent(currentViewController_, self);
    } else {
        // Nothing to add: the view stays empty until a child comes.
        NSLog("%@ has no child for segment %ld", className(), index);
    }
    // Called also when the segment has no child, so an override has to accept nullptr for the new
    // one, and for the previous one as well.
    viewControllerChangedFrom_to(previous, currentViewController_);
}

// Runs the full swap even though the index is unchanged: with segment 1 selected, the subclass is
// asked for the child of 1 again.
void SegmentedControlContainerViewController::refreshSelection() { segmentSelectionChange(); }

std::vector<std::shared_ptr<UIView>> SegmentedControlContainerViewController::preferredFocusEnvironments() {
    if (!currentViewController_) return {};
    return {currentViewController_->view()};
}
