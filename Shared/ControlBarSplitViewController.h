#pragma once

#include <memory>

#include "ResizeUtil.h"
#include "UIKit/UITableViewController.h"

// One scrolling column of three views of its owner: a top view (the single row of section 0), a bar
// (the header of section 1) and a bottom view (the single row of section 1). A plain table keeps its
// section headers pinned to the top of what is visible, so the bar scrolls up with the top view and
// then stays put while the bottom view scrolls beneath it. Rows are as tall as their views (the top
// row down to the top view's bottom edge, so a view starting above zero pokes out above its row),
// and follow their views' frames as they change. Main thread only.
class ControlBarSplitViewController : public UITableViewController, public ResizeUtilCallback {
public:
    static constexpr const char* kExceptionName = "ControlBarSplitViewControllerException";

    ControlBarSplitViewController();
    ~ControlBarSplitViewController() override;

    const std::shared_ptr<UIView>& topView() const { return topView_; }
    // The old top view leaves its superview; the table reloads.
    void setTopView(std::shared_ptr<UIView> view);
    const std::shared_ptr<UIView>& barView() const { return barView_; }
    // The old bar stays where it is (the table lets go of it); the table reloads.
    void setBarView(std::shared_ptr<UIView> view);
    const std::shared_ptr<UIView>& bottomView() const { return bottomView_; }
    // A new bottom view shorter than the space that was visible below the bar is stretched to it, so
    // switching to a short section never leaves the bar hanging over nothing; the old one leaves its
    // superview; the table reloads.
    void setBottomView(std::shared_ptr<UIView> view);

    void viewChanged_oldFrame_newFrame(UIView* view, CGRect oldFrame, CGRect newFrame) override;

    void viewDidLoad() override;
    int64_t numberOfSectionsInTableView(UITableView*) override { return 2; }
    int64_t tableView_numberOfRowsInSection(UITableView*, int64_t section) override;
    CGFloat tableView_heightForRowAtIndexPath(UITableView*, const NSIndexPath& path) override;
    UITableViewCellRef tableView_cellForRowAtIndexPath(UITableView*, const NSIndexPath& path) override;
    CGFloat tableView_heightForHeaderInSection(UITableView*, int64_t section) override;
    UIViewRef tableView_viewForHeaderInSection(UITableView*, int64_t section) override;

private:
    void watch(const std::shared_ptr<UIView>& view);
    void unwatch(const std::shared_ptr<UIView>& view);
    // Reloads once the table exists (before, the first load asks for everything anyway).
    void reloadTable();
    static UITableViewCellRef cellHolding(const std::shared_ptr<UIView>& view);

    std::shared_ptr<UIView> topView_;
    std::shared_ptr<UIView> barView_;
    std::shared_ptr<UIView> bottomView_;
};
