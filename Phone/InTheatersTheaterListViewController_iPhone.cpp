#include "InTheatersTheaterListViewController_iPhone.h"

#include "ObjC/ObjCClass.h"
#include "Theater.h"
#include "TheaterShowtimesViewController_iPhone.h"
#include "UIKit/UINavigationController.h"

OBJC_REGISTER_CLASS(InTheatersTheaterListViewController_iPhone, InTheatersTheaterListViewController_iOS);

void InTheatersTheaterListViewController_iPhone::viewDidLoad() {
    InTheatersTheaterListViewController_iOS::viewDidLoad();
    noLocation_ = std::make_shared<NoLocationView>(CGRectMake(15, 118, view()->frame().size.width - 30, 50));
}

UITableViewCellRef InTheatersTheaterListViewController_iPhone::tableView_cellForRowAtIndexPath(UITableView* tableView,
                                                                                              const NSIndexPath& indexPath) {
    auto cell = InTheatersTheaterListViewController_iOS::tableView_cellForRowAtIndexPath(tableView, indexPath);
    if (indexPath.row == 0 && cell) cell->contentView()->addSubview(noLocation_);
    return cell;
}

CGFloat InTheatersTheaterListViewController_iPhone::tableView_heightForRowAtIndexPath(UITableView* tableView,
                                                                                     const NSIndexPath& indexPath) {
    if (indexPath.row == 0 && NoLocationView::isVisible()) return CGRectGetMaxY(noLocation_->frame());
    return InTheatersTheaterListViewController_iOS::tableView_heightForRowAtIndexPath(tableView, indexPath);
}

void InTheatersTheaterListViewController_iPhone::setTheaters(std::optional<Theaters> theaters) {
    // The phone's container pushes the page itself; a pending theater is never announced here.
    shouldSelectTheater_.reset();
    InTheatersTheaterListViewController_iOS::setTheaters(theaters);
    auto table = tableView();
    table->setSeparatorStyle(hasTheaters() ? UITableViewCellSeparatorStyleSingleLine : UITableViewCellSeparatorStyleNone);
    // With a place in use, no list yet means one is still to come (a failed fetch is told apart by
    // the container, which stops the spinner and says so). A list that came empty (no theater near
    // the place) is an answer: the spinner stops rather than turning for ever.
    if (!theaters && !NoLocationView::isVisible()) loadingIndicator_->startAnimatingWithDelay();
    else loadingIndicator_->stopAnimating();
    auto navigation = navigationController();
    if (!navigation || navigation->viewControllers().size() < 2 || !theaters_) return;
    auto page = std::dynamic_pointer_cast<TheaterShowtimesViewController_iPhone>(navigation->viewControllers()[1]);
    if (!page || !page->theater()) return;
    for (const auto& theater : *theaters_) {
        if (theater && theater->uid() == page->theater()->uid()) {
            page->setTheater(theater);
            break;
        }
    }
}
