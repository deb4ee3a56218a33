#pragma once

#include <memory>

#include "ShowtimesHeaderView_iPad.h"
#include "ShowtimesView.h"

// The tablet In Theaters movie pane's list: the movie's header as the first row, then the theaters
// that show it (given by the pane). Rows are not selectable.
class ShowtimesView_iPad : public ShowtimesView {
public:
    ShowtimesView_iPad(CGRect frame, std::shared_ptr<MovieSummary> movie);
    void didCreate() override;

    const std::shared_ptr<ShowtimesHeaderView_iPad>& headerView() const { return headerView_; }

    std::shared_ptr<Theater> theaterAtIndexPath(const std::optional<NSIndexPath>& path) const override;
    std::optional<NSIndexPath> indexPathForTheater(const Theater& theater) const override;
    int64_t tableView_numberOfRowsInSection(UITableView* tableView, int64_t section) override;
    UITableViewCellRef tableView_cellForRowAtIndexPath(UITableView* tableView, const NSIndexPath& indexPath) override;
    CGFloat tableView_heightForRowAtIndexPath(UITableView* tableView, const NSIndexPath& indexPath) override;

private:
    std::shared_ptr<ShowtimesHeaderView_iPad> headerView_;
};
