/*
 * Shows a snapshot of the audio routes as a table and passes a tapped row on to the route
 * controller. The snapshot, shown_, answers the table's questions; a change notification replaces
 * it, resizes the content and reloads the table before the delegate is told. A successful pick
 * only moves the check mark within the snapshot.
 */
#include "MediaPlayer/MPAVRoutingViewController.h"

#include "Foundation/NSNotificationCenter.h"
#include "UIKit/UITableViewCell.h"

// shown_ is filled from routes_, which works because the class declares routes_ first and members
// are initialized in that order.
MPAVRoutingViewController::MPAVRoutingViewController(int style, std::shared_ptr<MPAudioDeviceController> routes)
    : style_(style), routes_(routes ? std::move(routes) : MPAudioDeviceController::controller()), shown_(routes_->routes()) {
    // Only this controller's own route source is listened to. The block captures a bare this, so
    // the destructor has to remove the observer.
    NSNotificationCenter::defaultCenter()->addObserver_selector_name_object(
        this, [this](const NSNotification&) { routesChanged(); }, MPAudioDeviceControllerRoutesDidChangeNotification,
        routes_.get());
    updatePreferredSize();
}

MPAVRoutingViewController::~MPAVRoutingViewController() { NSNotificationCenter::defaultCenter()->removeObserver(this); }

void MPAVRoutingViewController::updatePreferredSize() {
    // Three routes give a height of 132 points, and no routes a height of zero.
    setPreferredContentSize(CGSizeMake(kWidth, kRowHeight * static_cast<CGFloat>(shown_.size())));
}

void MPAVRoutingViewController::routesChanged() {
    shown_ = routes_->routes();
    updatePreferredSize();
    // The table does not exist until loadView(), but routes may change before that.
    if (table_) table_->reloadData();
    if (auto d = delegate()) d->routingViewControllerDidUpdateContents(*this);
}

void MPAVRoutingViewController::loadView() {
    table_ = std::make_shared<UITableView>(CGRectMake(0, 0, kWidth, preferredContentSize().height));
    table_->setRowHeight(kRowHeight);
    table_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    auto self = std::dynamic_pointer_cast<MPAVRoutingViewController>(sharedController());
    table_->setDataSource(self);
    table_->setDelegate(self);
    setView(table_);
}

int64_t MPAVRoutingViewController::tableView_numberOfRowsInSection(UITableView*, int64_t) {
    return static_cast<int64_t>(shown_.size());
}

UITableViewCellRef MPAVRoutingViewController::tableView_cellForRowAtIndexPath(UITableView* tableView, const NSIndexPath& indexPath) {
    auto cell = tableView->dequeueReusableCellWithIdentifier("MPAVRoutingCell");
    if (!cell) cell = std::make_shared<UITableViewCell>(UITableViewCellStyleDefault, "MPAVRoutingCell");
    if (cellBackground_) cell->setBackgroundColor(cellBackground_);
    const auto row = static_cast<size_t>(indexPath.row);
    if (row < shown_.size()) {
        cell->textLabel()->setText(shown_[row].name);
        cell->setAccessoryType(shown_[row].picked ? UITableViewCellAccessoryCheckmark : UITableViewCellAccessoryNone);
    }
    return cell;
}

void MPAVRoutingViewController::tableView_didSelectRowAtIndexPath(UITableView* tableView, const NSIndexPath& indexPath) {
    tableView->deselectRowAtIndexPath_animated(indexPath, true);
    pickRouteAtIndex(static_cast<size_t>(indexPath.row));
}

void MPAVRoutingViewController::pickRouteAtIndex(size_t index) {
    if (index >= shown_.size()) return;
    // A copy, so that the route handed to the delegate stays valid even if shown_ is replaced in
    // the meantime.
    const MPAudioRoute route = shown_[index];
    // A refused pick leaves the check marks as they were and the delegate untold.
    if (!routes_->pickRoute(route.identifier)) return;
    for (auto& r : shown_) r.picked = r.identifier == route.identifier;
    if (table_) table_->reloadData();
    if (auto d = delegate()) d->routingViewController_didPickRoute(*this, route);
}
