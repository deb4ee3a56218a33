#pragma once

#include <memory>

#include "InTheatersBaseTheaterListViewController.h"
#include "NearLocationView.h"
#include "TheaterMapView.h"

// The theater list with a header row holding the location bar and its map; theater i is at row
// i + 1. A tapped map dot scrolls its theater's row to the top. Main thread only.
class InTheatersTheaterListViewController_iOS : public InTheatersBaseTheaterListViewController,
                                                public TheaterMapViewDelegate,
                                                public NearLocationViewDelegate {
public:
    const std::shared_ptr<NearLocationView>& nearLocation() { return (void)view(), nearLocation_; }

    void setTheaters(std::optional<Theaters> theaters) override;
    std::shared_ptr<Theater> theaterAtIndexPath(const std::optional<NSIndexPath>& path) const override;

    void viewDidLoad() override;
    int64_t tableView_numberOfRowsInSection(UITableView* tableView, int64_t section) override;
    UITableViewCellRef tableView_cellForRowAtIndexPath(UITableView* tableView, const NSIndexPath& indexPath) override;
    CGFloat tableView_heightForRowAtIndexPath(UITableView* tableView, const NSIndexPath& indexPath) override;

    // The location bar's height changed: the header row animates to its new height.
    void wasDisclosed(CGFloat delta) override;
    // A tapped map dot.
    void theaterSelected(const std::shared_ptr<Theater>& theater) override;

protected:
    // The header row's cell, made anew for every request (the bar moves into it).
    UITableViewCellRef makeHeaderCell();

    std::shared_ptr<NearLocationView> nearLocation_;
};
