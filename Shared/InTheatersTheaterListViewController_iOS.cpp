/*
 * Puts a header row holding the location bar and its map in front of the theater rows that the
 * base class supplies. The table therefore has one row more than the base counts, and the
 * overrides here either convert between the two numberings or answer for row 0 themselves.
 * viewDidLoad() creates the bar and makes this object the delegate of both bar and map, so it must
 * have run before the header row or the map is used.
 */
#include "InTheatersTheaterListViewController_iOS.h"

#include "ObjC/ObjCClass.h"
#include "Theater.h"
#include "UIColor+PJTheme.h"
#include "Utilities/QVDevicePredicates.h"

OBJC_REGISTER_CLASS(InTheatersTheaterListViewController_iOS, InTheatersBaseTheaterListViewController);

void InTheatersTheaterListViewController_iOS::viewDidLoad() {
    InTheatersBaseTheaterListViewController::viewDidLoad();
    auto table = tableView();
    const UIEdgeInsets insets{64, 0, isPad() ? 54.0 : 49.0, 0};
    table->setContentInset(insets);
    table->setScrollIndicatorInsets(insets);
    // Start at the top of the content, just below the navigation bar.
    table->setContentOffset(CGPointMake(0, -insets.top));
    // On a phone the bar leaves 15 points free on each side: a 320-point view gives 320 - 30 =
    // 290.
    const CGFloat width = isPad() ? 290 : view()->frame().size.width - 30;
    nearLocation_ = std::make_shared<NearLocationView>(CGRectMake(15, 0, width, NearLocationView::defaultHeightForView()));
    auto self = std::static_pointer_cast<InTheatersTheaterListViewController_iOS>(shared_from_this());
    nearLocation_->mapView()->setDelegate(std::static_pointer_cast<TheaterMapViewDelegate>(self));
    nearLocation_->setDelegate(std::static_pointer_cast<NearLocationViewDelegate>(self));
}

int64_t InTheatersTheaterListViewController_iOS::tableView_numberOfRowsInSection(UITableView* tableView, int64_t section) {
    return InTheatersBaseTheaterListViewController::tableView_numberOfRowsInSection(tableView, section) + 1;
}

// Table row 3 becomes base row 2. The header row and a missing path have no theater, so callers
// must accept nullptr.
std::shared_ptr<Theater> InTheatersTheaterListViewController_iOS::theaterAtIndexPath(const std::optional<NSIndexPath>& path) const {
    if (!path || path->row == 0) return nullptr;
    return InTheatersBaseTheaterListViewController::theaterAtIndexPath(NSIndexPath::indexPathForRow_inSection(path->row - 1, path->section));
}

UITableViewCellRef InTheatersTheaterListViewController_iOS::makeHeaderCell() {
    auto cell = std::make_shared<UITableViewCell>(UITableViewCellStyleDefault, "InTheaters");
    cell->setSelectionStyle(UITableViewCellSelectionStyleNone);
    cell->setBackgroundColor(UIColor_PJTheme::backgroundColor());
    cell->contentView()->addSubview(nearLocation_);
    return cell;
}

UITableViewCellRef InTheatersTheaterListViewController_iOS::tableView_cellForRowAtIndexPath(UITableView* tableView,
                                                                                           const NSIndexPath& indexPath) {
    if (indexPath.row == 0) return makeHeaderCell();
    return InTheatersBaseTheaterListViewController::tableView_cellForRowAtIndexPath(tableView, indexPath);
}

CGFloat InTheatersTheaterListViewController_iOS::tableView_heightForRowAtIndexPath(UITableView* tableView,
                                                                                  const NSIndexPath& indexPath) {
    if (indexPath.row == 0) return nearLocation_->frame().size.height + 12;
    return InTheatersBaseTheaterListViewController::tableView_heightForRowAtIndexPath(tableView, indexPath);
}

void InTheatersTheaterListViewController_iOS::setTheaters(std::optional<Theaters> theaters) {
    // The base goes first because the map is given the member theaters_, not the argument.
    InTheatersBaseTheaterListViewController::setTheaters(theaters);
    nearLocation_->mapView()->setTheaters(theaters_);
}

void InTheatersTheaterListViewController_iOS::wasDisclosed(CGFloat) {
    auto table = tableView();
    // An empty update pair makes the table ask for the row heights again and animate the
    // difference without reloading the cells.
    table->beginUpdates();
    table->endUpdates();
}

void InTheatersTheaterListViewController_iOS::theaterSelected(const std::shared_ptr<Theater>& theater) {
    if (!theater) return;
    auto path = indexPathForTheater(*theater);
    if (!path) return;
    auto table = tableView();
    const int64_t row = path->row + 1;
    // Scrolling to a row the table does not have raises an exception, and the table's own count
    // can lag behind the list until it reloads.
    if (row < table->numberOfRowsInSection(0))
        table->scrollToRowAtIndexPath_atScrollPosition_animated(NSIndexPath::indexPathForRow_inSection(row, 0),
                                                                 UITableViewScrollPositionTop, true);
}
