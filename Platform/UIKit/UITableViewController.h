#pragma once

#include <memory>

#include "UIKit/UITableView.h"
#include "UIKit/UIViewController.h"

// A view controller whose view is a table that it feeds and hears: it is the table's data source and
// delegate (answering no rows until a subclass says otherwise). The table loads its data the first
// time the view appears; later appearances deselect the selected rows while
// clearsSelectionOnViewWillAppear holds (the default). Editing passes on to the table.
class UITableViewController : public UIViewController, public UITableViewDataSource, public UITableViewDelegate {
public:
    // The platform's initWithStyle:.
    explicit UITableViewController(UITableViewStyle style = UITableViewStylePlain);

    UITableViewStyle tableViewStyle() const { return style_; }
    // The view as a table (loading it), or nullptr when a view of another class was set.
    std::shared_ptr<UITableView> tableView();
    void setTableView(std::shared_ptr<UITableView> tableView);
    bool clearsSelectionOnViewWillAppear() const { return clearsSelection_; }
    void setClearsSelectionOnViewWillAppear(bool c) { clearsSelection_ = c; }

    // A table of the style with the screen's bounds, resizing with its superview, fed by this controller.
    void loadView() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void setEditing_animated(bool editing, bool animated) override;

    int64_t tableView_numberOfRowsInSection(UITableView*, int64_t) override { return 0; }
    UITableViewCellRef tableView_cellForRowAtIndexPath(UITableView*, const NSIndexPath&) override { return nullptr; }

private:
    UITableViewStyle style_;
    bool clearsSelection_ = true;
    bool loadedData_ = false;
};
using UITableViewControllerRef = std::shared_ptr<UITableViewController>;
