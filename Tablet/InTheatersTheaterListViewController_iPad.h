#pragma once

#include <memory>

#include "DatePickerView.h"
#include "InTheatersTheaterListViewController_iOS.h"

// The tablet's theater list: the day picker under the location bar in the header row, and the
// first theater of every arriving list selected (so the right pane shows it).
class InTheatersTheaterListViewController_iPad : public InTheatersTheaterListViewController_iOS {
public:
    const std::shared_ptr<DatePickerView>& datePicker() { return (void)view(), datePicker_; }

    void setTheaters(std::optional<Theaters> theaters) override;
    void viewDidLoad() override;
    void wasDisclosed(CGFloat delta) override;
    UITableViewCellRef tableView_cellForRowAtIndexPath(UITableView* tableView, const NSIndexPath& indexPath) override;
    CGFloat tableView_heightForRowAtIndexPath(UITableView* tableView, const NSIndexPath& indexPath) override;

private:
    std::shared_ptr<DatePickerView> datePicker_;
};
