#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "UIKit/UITableView.h"
#include "ViewControllers/QVViewController.h"

class QVSegmentedViewController;

// Both optional.
class QVSegmentedViewControllerDelegate {
public:
    virtual ~QVSegmentedViewControllerDelegate() = default;
    virtual bool segmentedViewController_shouldSelectViewController(QVSegmentedViewController*, UIViewController*) { return true; }
    virtual void segmentedViewController_didSelectViewController(QVSegmentedViewController*, UIViewController*) {}
};

// A segment controller that lets the header follow its table.
class QVSegmentedViewContentController {
public:
    virtual ~QVSegmentedViewContentController() = default;
    virtual std::shared_ptr<UITableView> tableView() = 0;
};

// Shows one of several child controllers at a time, chosen by index (the segmented control itself
// belongs to the client). A switch runs a child transition through the base's queue, the default
// transition when animated, reversed when moving to a lower index. With a header view on top of
// the content, segments swap at once without a transition and the selected view starts headerHeight
// below the top; the header follows the selected controller's table when it is pulled down past its
// top. The delegate may veto a selection. Main thread only.
class QVSegmentedViewController : public QVViewController {
public:
    static constexpr int32_t kNoSelection = 2147483647;

    using QVViewController::QVViewController;
    ~QVSegmentedViewController() override;

    const std::vector<UIViewControllerRef>& viewControllers() const { return viewControllers_; }
    // The same list again changes nothing. Otherwise the children are reconciled, the shown view
    // leaves, and the first controller is selected by force.
    void setViewControllers(std::vector<UIViewControllerRef> controllers);
    void selectDefaultIndex();

    int32_t selectedIndex() const { return selectedIndex_; }
    void setSelectedIndex(int32_t index) { setSelectedIndex_animated(index, false); }
    void setSelectedIndex_animated(int32_t index, bool animated);
    void setSelectedIndex_withTransition(int32_t index, const QVViewControllerTransitionRef& transition);
    void setSelectedIndex_withTransition_force(int32_t index, const QVViewControllerTransitionRef& transition, bool force);
    // nullptr outside the list.
    UIViewControllerRef viewControllerAtIndex(int64_t index) const;
    UIViewControllerRef selectedViewController() const { return viewControllerAtIndex(selectedIndex_); }
    bool shouldSelectViewController_force(UIViewController* controller, bool force);
    void didSelectViewController(UIViewController* controller);
    // Puts the controller's view into the content view (below the header); the arguments beyond the
    // controller are not used and no appearance calls are sent.
    void showViewController_sendAppearaneMessages(const UIViewControllerRef& controller, bool sendAppearanceMessages);
    void reconcileChildViewControllersWithOldViewControllers_newViewControllers(const std::vector<UIViewControllerRef>& oldControllers,
                                                                               const std::vector<UIViewControllerRef>& newControllers);

    const QVViewControllerTransitionRef& defaultTransition() const { return defaultTransition_; }
    void setDefaultTransition(QVViewControllerTransitionRef transition) { defaultTransition_ = std::move(transition); }
    std::shared_ptr<QVSegmentedViewControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<QVSegmentedViewControllerDelegate>& delegate) { delegate_ = delegate; }
    const UIViewRef& contentView() const { return contentView_; }
    void setContentView(UIViewRef view) { contentView_ = std::move(view); }
    UITableView* contentTableView() const { return contentTableView_.lock().get(); }

    const UIViewRef& headerView() const { return headerView_; }
    // The header's height is taken from its frame while headerHeight is 0. A header must be set
    // again after the view was unloaded.
    void setHeaderView(UIViewRef header);
    CGFloat headerHeight() const { return headerHeight_; }
    void setHeaderHeight(CGFloat height);
    void _addHeaderView();

    void releaseViews() override;
    void loadView() override;
    void setEditing_animated(bool editing, bool animated) override;
    bool shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation orientation) const override;
    void observeValueForKeyPath_ofObject_change_context(const std::string& keyPath, NSObject* object, const Value& change,
                                                        void* context) override;

private:
    void stopObservingTable();

    int32_t selectedIndex_ = kNoSelection;
    std::vector<UIViewControllerRef> viewControllers_;
    bool viewControllersSet_ = false;
    QVViewControllerTransitionRef defaultTransition_;
    std::weak_ptr<QVSegmentedViewControllerDelegate> delegate_;
    std::weak_ptr<UITableView> contentTableView_;
    UIViewRef contentView_;
    UIViewRef headerView_;
    CGFloat headerHeight_ = 0;
};
using QVSegmentedViewControllerRef = std::shared_ptr<QVSegmentedViewController>;
