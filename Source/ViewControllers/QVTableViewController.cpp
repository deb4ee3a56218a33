/*
 * Gets a table view either from an interface file or by building one, then passes the appearance
 * and editing calls on to it. tableView_ is the state they share: loadView leaves it filled, and
 * the later calls skip their table work while it is null. Those later overrides run the base
 * class's version first.
 */
#include "ViewControllers/QVTableViewController.h"

#include "Foundation/NSException.h"
#include "ObjC/ObjCClass.h"
#include "UIKit/UIScreen.h"
#include "Views/UITableView+QVAdditions.h"

OBJC_REGISTER_CLASS(QVTableViewController, UIViewController);

QVTableViewController::QVTableViewController(UITableViewStyle style) : tableViewStyle_(style) {}

QVTableViewController::QVTableViewController(std::string nibName, std::shared_ptr<NSBundle> bundle, UITableViewStyle style)
    : UIViewController(std::move(nibName), std::move(bundle)), tableViewStyle_(style) {}

void QVTableViewController::loadView() {
    auto self = std::dynamic_pointer_cast<QVTableViewController>(sharedController());
    if (!nibName().empty()) {
        UIViewController::loadView();
        // The interface file connects its table through setTableView while the base loads it, so a
        // null here means that no connection was made.
        if (!tableView_)
            NSException::raise("NSInternalInconsistencyException", "-[UITableViewController loadView] loaded the \"" + nibName() +
                                                                       "\" nib but didn't get a UITableView.");
        // The controller takes both roles only when the file connected neither. One connected role
        // is enough to leave the table as it is.
        if (!tableView_->delegate() && !tableView_->dataSource()) {
            tableView_->setDataSource(self);
            tableView_->setDelegate(self);
        }
        return;
    }
    auto table = std::make_shared<UITableView>(UIScreen::mainScreen()->applicationFrame(), UITableViewStyle(tableViewStyle_));
    table->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    table->setDataSource(self);
    table->setDelegate(self);
    tableView_ = table;
    // The table is itself the controller's view, with no container around it.
    setView(table);
}

void QVTableViewController::viewWillAppear(bool animated) {
    UIViewController::viewWillAppear(animated);
    if (!tableView_) return;
    // Reloading drops the selection anyway, so only a table that already has sections needs the
    // deselection.
    if (tableView_->numberOfSections() == 0)
        tableView_->reloadData();
    else if (clearsSelectionOnViewWillAppear_)
        UITableView_QVAdditions::deselectSelectedCell(*tableView_, animated);
}

void QVTableViewController::viewDidAppear(bool animated) {
    UIViewController::viewDidAppear(animated);
    if (tableView_) tableView_->flashScrollIndicators();
}

void QVTableViewController::setEditing_animated(bool editing, bool animated) {
    UIViewController::setEditing_animated(editing, animated);
    if (tableView_) tableView_->setEditing_animated(editing, animated);
}

// These are the answers for an empty table. With 0 rows no cell is asked for, so a subclass that
// returns rows must also override the cell method.
int64_t QVTableViewController::tableView_numberOfRowsInSection(UITableView*, int64_t) { return 0; }

UITableViewCellRef QVTableViewController::tableView_cellForRowAtIndexPath(UITableView*, const NSIndexPath&) { return nullptr; }
