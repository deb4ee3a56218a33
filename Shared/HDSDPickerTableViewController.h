#pragma once

#include <memory>

#include "UIKit/UITableViewController.h"

class HDSDPicker;

// The tablet popover's content: the two qualities, the chosen one checked. Choosing the other one
// tells the picker and closes the popover; choosing the checked one does nothing.
class HDSDPickerTableViewController : public UITableViewController {
public:
    explicit HDSDPickerTableViewController(const std::shared_ptr<HDSDPicker>& picker);

    std::shared_ptr<HDSDPicker> hdSdPicker() const { return picker_.lock(); }

    void viewDidLoad() override;
    int64_t numberOfSectionsInTableView(UITableView*) override { return 1; }
    int64_t tableView_numberOfRowsInSection(UITableView*, int64_t) override { return 2; }
    UITableViewCellRef tableView_cellForRowAtIndexPath(UITableView* tableView, const NSIndexPath& indexPath) override;
    void tableView_didSelectRowAtIndexPath(UITableView* tableView, const NSIndexPath& indexPath) override;

private:
    std::weak_ptr<HDSDPicker> picker_;
};
