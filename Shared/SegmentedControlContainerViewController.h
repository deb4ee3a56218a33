#pragma once

#include <memory>
#include <string>
#include <vector>

#include "UIKit/UIViewController.h"

class UISegmentedControl;
class UIView;

// The base of the tab screens that switch between a few child screens with a segmented control in
// the navigation bar. The base owns the control and the swap of children; a subclass gives the
// segment titles and the child for each segment, and installs the first child with refreshSelection.
// With a single segment the bar shows its title instead of a control. Main thread only.
class SegmentedControlContainerViewController : public UIViewController {
public:
    SegmentedControlContainerViewController();

    // Built in viewDidLoad from segmentItems(); subclasses may restyle it.
    const std::shared_ptr<UISegmentedControl>& segmentedControl() const { return segmentedControl_; }
    // The child installed now; nullptr before the first selection.
    const std::shared_ptr<UIViewController>& currentViewController() const { return currentViewController_; }

    // --- Hooks (the base answers no titles and no child, and does nothing) ---
    virtual std::vector<std::string> segmentItems();
    virtual std::shared_ptr<UIViewController> viewControllerForSelectedIndex(long index);
    // After each swap, with the previous child (nullptr the first time) and the new one.
    virtual void viewControllerChangedFrom_to(const std::shared_ptr<UIViewController>& previous,
                                              const std::shared_ptr<UIViewController>& current);

    void viewDidLoad() override;
    // The control's value-changed action: the installed child leaves, the selected segment's child
    // takes the whole view. A segment without a child leaves the view empty.
    void segmentSelectionChange();
    // Installs the current segment's child again (the first child, or a rebuilt one).
    void refreshSelection();
    // Focus goes to the current child's view.
    std::vector<std::shared_ptr<UIView>> preferredFocusEnvironments();

private:
    std::shared_ptr<UISegmentedControl> segmentedControl_;
    std::shared_ptr<UIViewController> currentViewController_;
};
