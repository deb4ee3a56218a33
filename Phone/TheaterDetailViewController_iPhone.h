#pragma once

#include <memory>

#include "Foundation/NSURL.h"
#include "TheaterDetailsLabel.h"
#include "TheaterDirectionsLabel.h"
#include "TheaterMapView.h"
#include "UIKit/UIScrollView.h"
#include "UIKit/UITableView.h"
#include "UIKit/UIViewController.h"

class MovieShowing;
class Theater;

// The kinds of action row of the theater detail screen.
enum TheaterDetailRowType : int {
    TheaterDetailRowTypeDirections = 0,
    TheaterDetailRowTypeCall = 2,
    TheaterDetailRowTypeFavorite = 3,
};

// The phone's page about one theater: name, address and telephone number, the distance or
// driving time, a small map, and action rows (driving directions, a call where the device can
// place one, add to or remove from favourites). Main thread only.
class TheaterDetailViewController_iPhone : public UIViewController, public UITableViewDataSource, public UITableViewDelegate {
public:
    explicit TheaterDetailViewController_iPhone(std::shared_ptr<Theater> theater, std::shared_ptr<MovieShowing> showing = nullptr);

    const std::shared_ptr<Theater>& theater() const { return theater_; }
    const std::shared_ptr<MovieShowing>& showing() const { return showing_; }
    const std::shared_ptr<UIScrollView>& scrollView() { return (void)view(), scrollView_; }
    const std::shared_ptr<TheaterDetailsLabel>& detailsLabel() { return (void)view(), detailsLabel_; }
    const std::shared_ptr<TheaterDirectionsLabel>& directionsLabel() { return (void)view(), directionsLabel_; }
    const std::shared_ptr<TheaterMapView>& mapView() { return (void)view(), mapView_; }
    const std::shared_ptr<UITableView>& tableView() { return (void)view(), tableView_; }
    int totalTableViewItems() const { return totalTableViewItems_; }
    bool supportsTel() const { return supportsTel_; }
    const std::shared_ptr<NSURL>& telUrl() const { return telUrl_; }

    // The row of a kind, -1 for a kind without a row.
    int rowIndexForType(int type) const;

    void viewDidLoad() override;

    int64_t numberOfSectionsInTableView(UITableView*) override { return 1; }
    int64_t tableView_numberOfRowsInSection(UITableView*, int64_t) override { return totalTableViewItems_; }
    UITableViewCellRef tableView_cellForRowAtIndexPath(UITableView* tableView, const NSIndexPath& indexPath) override;
    void tableView_didSelectRowAtIndexPath(UITableView* tableView, const NSIndexPath& indexPath) override;

    static constexpr CGFloat kRowHeight = 44;

private:
    std::shared_ptr<Theater> theater_;
    std::shared_ptr<MovieShowing> showing_;
    std::shared_ptr<UIScrollView> scrollView_;
    std::shared_ptr<TheaterDetailsLabel> detailsLabel_;
    std::shared_ptr<TheaterDirectionsLabel> directionsLabel_;
    std::shared_ptr<TheaterMapView> mapView_;
    std::shared_ptr<UITableView> tableView_;
    int totalTableViewItems_ = 0;
    bool supportsTel_ = false;
    std::shared_ptr<NSURL> telUrl_;
};
