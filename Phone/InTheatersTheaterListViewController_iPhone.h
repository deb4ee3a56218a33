#pragma once

#include <memory>

#include "InTheatersTheaterListViewController_iOS.h"
#include "NoLocationView.h"

// The phone's theater list: the no-location prompt in the header row while no place is in use,
// separators only between theaters, the spinner while a list is awaited, and a pushed theater page
// kept up to date with the same theater of each new list.
class InTheatersTheaterListViewController_iPhone : public InTheatersTheaterListViewController_iOS {
public:
    const std::shared_ptr<NoLocationView>& noLocation() { return (void)view(), noLocation_; }

    void setTheaters(std::optional<Theaters> theaters) override;
    void viewDidLoad() override;
    UITableViewCellRef tableView_cellForRowAtIndexPath(UITableView* tableView, const NSIndexPath& indexPath) override;
    CGFloat tableView_heightForRowAtIndexPath(UITableView* tableView, const NSIndexPath& indexPath) override;

private:
    std::shared_ptr<NoLocationView> noLocation_;
};
