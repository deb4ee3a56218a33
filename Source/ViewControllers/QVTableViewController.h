#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "UIKit/UITableView.h"
#include "UIKit/UIViewController.h"

// A plain view controller (not the platform's table view controller) that owns one table view and
// is its data source and delegate. Before it shows, it loads the table when the table has no
// sections yet, else (with clearsSelectionOnViewWillAppear) deselects the selected row; once shown
// it flashes the scroll indicators. Subclasses supply the rows and cells. Main thread only.
class QVTableViewController : public UIViewController, public UITableViewDataSource, public UITableViewDelegate {
public:
    explicit QVTableViewController(UITableViewStyle style = UITableViewStylePlain);
    // With an interface file that must connect a table view (setTableView).
    QVTableViewController(std::string nibName, std::shared_ptr<NSBundle> bundle, UITableViewStyle style = UITableViewStylePlain);

    const UITableViewRef& tableView() const { return tableView_; }
    void setTableView(UITableViewRef tableView) { tableView_ = std::move(tableView); }
    int32_t tableViewStyle() const { return tableViewStyle_; }
    bool clearsSelectionOnViewWillAppear() const { return clearsSelectionOnViewWillAppear_; }
    void setClearsSelectionOnViewWillAppear(bool clears) { clearsSelectionOnViewWillAppear_ = clears; }

    // Without an interface file: a table of the screen's application frame and the style, filling
    // the view. An interface file that connects no table raises NSInternalInconsistencyException.
    void loadView() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void setEditing_animated(bool editing, bool animated) override;

    int64_t tableView_numberOfRowsInSection(UITableView* tableView, int64_t section) override;
    UITableViewCellRef tableView_cellForRowAtIndexPath(UITableView* tableView, const NSIndexPath& indexPath) override;

private:
    bool clearsSelectionOnViewWillAppear_ = false;
    UITableViewRef tableView_;
    int32_t tableViewStyle_;
};
using QVTableViewControllerRef = std::shared_ptr<QVTableViewController>;
