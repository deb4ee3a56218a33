/*
 * Shows a top view, a bar and a bottom view as one scrolling table. The top view is the row of
 * section 0, the bottom view the row of section 1, and the bar is the header of section 1, so in a
 * plain table it stays at the upper edge while the bottom view scrolls beneath it. The setters
 * swap the views, watch their frames and reload the table. Row and header heights are read from
 * the views' frames whenever the table asks, so a frame change just has to make the table ask
 * again.
 */
#include "ControlBarSplitViewController.h"

#include "Foundation/NSException.h"
#include "ObjC/Methods.h"
#include "ObjC/ObjCClass.h"
#include "UIColor+PJTheme.h"
#include "UIKit/UIColor.h"
#include "UIKit/UITableView.h"
#include "UIKit/UITableViewCell.h"

OBJC_REGISTER_CLASS(ControlBarSplitViewController, UITableViewController)
    .property("tableView", [](const ControlBarSplitViewController& c) {
        // Reading the property does not load the view: it gives nullptr until the table exists.
        return Value(c.isViewLoaded() ? std::dynamic_pointer_cast<UITableView>(c.viewIfLoaded()) : nullptr);
    });

namespace {
constexpr const char* kSplitCellIdentifier = "Cell";
}

// Behaviour added at run time starts with the controller.
ControlBarSplitViewController::ControlBarSplitViewController() : UITableViewController(UITableViewStylePlain) {
    objc::runLifecycleHook(*this, "init");
}

ControlBarSplitViewController::~ControlBarSplitViewController() {
    // Ends the watching before the callback goes.
    unwatch(topView_);
    unwatch(barView_);
    unwatch(bottomView_);
    if (topView_) topView_->removeFromSuperview();
    if (bottomView_) bottomView_->removeFromSuperview();
}

void ControlBarSplitViewController::viewDidLoad() {
    UITableViewController::viewDidLoad();
    auto table = tableView();
    table->setBackgroundColor(UIColor_PJTheme::backgroundColor());
    table->setSeparatorStyle(UITableViewCellSeparatorStyleNone);
    table->setAllowsSelection(false);
    table->registerClass_forCellReuseIdentifier<UITableViewCell>(kSplitCellIdentifier);
}

// shared_from_this() throws unless a shared_ptr already owns the controller, so a view cannot be
// set from a constructor.
void ControlBarSplitViewController::watch(const std::shared_ptr<UIView>& view) {
    if (!view) return;
    // The watch holds this controller weakly, through its own reference count.
    std::shared_ptr<ResizeUtilCallback> self(shared_from_this(), static_cast<ResizeUtilCallback*>(this));
    ResizeUtil::registerCallback_forViewFrameChange(self, view.get());
}

// Identifies the callback by plain pointer, which also works in the destructor, where
// shared_from_this() would throw.
void ControlBarSplitViewController::unwatch(const std::shared_ptr<UIView>& view) {
    if (view) ResizeUtil::unregisterCallback_forViewFrameChange(this, view.get());
}

void ControlBarSplitViewController::reloadTable() {
    // Before loading there is nothing to refresh; the table reads the current views when it first
    // asks for its rows.
    if (isViewLoaded()) tableView()->reloadData();
}

void ControlBarSplitViewController::setTopView(std::shared_ptr<UIView> view) {
    if (topView_) {
        unwatch(topView_);
        topView_->removeFromSuperview();
    }
    watch(view);
    topView_ = std::move(view);
    reloadTable();
}

void ControlBarSplitViewController::setBarView(std::shared_ptr<UIView> view) {
    // Unwatching comes before watching, so that setting the same bar again leaves it watched.
    unwatch(barView_);
    watch(view);
    barView_ = std::move(view);
    reloadTable();
}

void ControlBarSplitViewController::setBottomView(std::shared_ptr<UIView> view) {
    if (bottomView_) {
        if (view && isViewLoaded()) {
            auto table = tableView();
            const CGFloat barBottom = barView_ ? CGRectGetMaxY(barView_->frame()) : 0;
            // The bounds start at the scroll offset, so this is the height on screen below the
            // bar. Scrolled by 100 in a table 600 high, with the bar ending at 300, it is 700 -
            // 300 = 400, and a new view 250 high grows to 400. Otherwise the content could become
            // too short for the current offset and the table would jump on a swap. A taller view
            // keeps its height.
            const CGFloat visibleBelowBar = CGRectGetMaxY(table->bounds()) - barBottom;
            CGRect frame = view->frame();
            if (frame.size.height < visibleBelowBar) {
                frame.size.height = visibleBelowBar;
                view->setFrame(frame);
            }
        }
        unwatch(bottomView_);
        bottomView_->removeFromSuperview();
    }
    watch(view);
    bottomView_ = std::move(view);
    if (bottomView_) bottomView_->setNeedsLayout();
    reloadTable();
}

// The frames passed in are not needed, as the height methods read the views themselves. The top
// row is reloaded, which builds a new cell around the view, while the bottom row keeps its cell.
void ControlBarSplitViewController::viewChanged_oldFrame_newFrame(UIView* view, CGRect, CGRect) {
    if (!isViewLoaded()) return;
    auto table = tableView();
    if (topView_ && view == topView_.get()) {
        table->reloadRowsAtIndexPaths_withRowAnimation({NSIndexPath::indexPathForRow_inSection(0, 0)},
                                                       UITableViewRowAnimationNone);
    } else if (bottomView_ && view == bottomView_.get()) {
        // Asks the row heights again without rebuilding the cells.
        table->beginUpdates();
        table->endUpdates();
    }
}

// A missing view gives no row, so the table does not ask for a cell or a height for it.
int64_t ControlBarSplitViewController::tableView_numberOfRowsInSection(UITableView*, int64_t section) {
    if (section == 0) return topView_ ? 1 : 0;
    return bottomView_ ? 1 : 0;
}

CGFloat ControlBarSplitViewController::tableView_heightForRowAtIndexPath(UITableView*, const NSIndexPath& path) {
    // Takes the lower edge, not the height, so a gap above the top view counts: a view at y 20
    // that is 180 high needs a row of 200. The bottom row goes by height alone.
    if (path.section == 0) return topView_ ? CGRectGetMaxY(topView_->frame()) : 0;
    if (path.section == 1) return bottomView_ ? bottomView_->frame().size.height : 0;
    NSException::raise(kExceptionName, "Height for unavailable row requested");
}

UITableViewCellRef ControlBarSplitViewController::cellHolding(const std::shared_ptr<UIView>& view) {
    // A cell of its own each time: a reused cell could still hold the other slot's view.
    auto cell = std::make_shared<UITableViewCell>(UITableViewCellStyleDefault, kSplitCellIdentifier);
    cell->setBackgroundColor(UIColor::blackColor());
    // A view has one superview at a time, so adding it here also takes it out of the cell that
    // held it before.
    if (view) cell->contentView()->addSubview(view);
    return cell;
}

UITableViewCellRef ControlBarSplitViewController::tableView_cellForRowAtIndexPath(UITableView* tableView, const NSIndexPath& path) {
    // An implementation installed at run time under this selector replaces the whole method,
    // including the exception for unknown sections.
    if (auto imp = objc::lookup<&ControlBarSplitViewController::tableView_cellForRowAtIndexPath>(this, "tableView:cellForRowAtIndexPath:"))
        return (*imp)(*this, tableView, path);
    if (path.section == 0) return cellHolding(topView_);
    if (path.section == 1) return cellHolding(bottomView_);
    NSException::raise(kExceptionName, "Cell for unavailable row requested");
}

CGFloat ControlBarSplitViewController::tableView_heightForHeaderInSection(UITableView*, int64_t section) {
    if (section == 0) return 0;
    // Without a bar the header shrinks to nothing and the bottom view follows the top view
    // directly.
    return barView_ ? barView_->frame().size.height : 0;
}

UIViewRef ControlBarSplitViewController::tableView_viewForHeaderInSection(UITableView*, int64_t section) {
    if (section == 0) {
        auto empty = std::make_shared<UIView>(CGRectZero);
        empty->setHidden(true);
        return empty;
    }
    // The bar itself serves as the header, not a wrapper around it, so the table sets its frame;
    // setBottomView reads that frame to find where the bar ends.
    return barView_;
}
