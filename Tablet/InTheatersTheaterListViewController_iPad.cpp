/*
 * Adds a day picker to the header row of the theater list and selects the first theater whenever a
 * list with entries arrives. The picker's frame drives the layout: it follows the bottom of the
 * location bar, and the height of row 0 is worked out from it. The base class handles the other
 * rows.
 */
#include "InTheatersTheaterListViewController_iPad.h"

#include "NoLocationView.h"
#include "ObjC/ObjCClass.h"

OBJC_REGISTER_CLASS(InTheatersTheaterListViewController_iPad, InTheatersTheaterListViewController_iOS);

void InTheatersTheaterListViewController_iPad::viewDidLoad() {
    InTheatersTheaterListViewController_iOS::viewDidLoad();
    setClearsSelectionOnViewWillAppear(false);
    // Needs the location bar, so it comes after the base class has loaded. A bar 44 high puts the
    // picker at y = 55.
    datePicker_ = std::make_shared<DatePickerView>(CGRectMake(15, nearLocation_->frame().size.height + 11, 290, 25));
    auto table = tableView();
    // Reports a row that was already selected, since the selection itself will not be announced
    // again.
    if (auto selected = table->indexPathForSelectedRow()) tableView_didSelectRowAtIndexPath(table.get(), *selected);
}

void InTheatersTheaterListViewController_iPad::setTheaters(std::optional<Theaters> theaters) {
    InTheatersTheaterListViewController_iOS::setTheaters(theaters);
    if (theaters_ && !theaters_->empty()) {
        // Row 0 is the header with the picker, so the first theater is row 1.
        const auto first = NSIndexPath::indexPathForRow_inSection(1, 0);
        auto table = tableView();
        table->selectRowAtIndexPath_animated_scrollPosition(first, true, UITableViewScrollPositionNone);
        tableView_didSelectRowAtIndexPath(table.get(), first);
    }
    // The tablet's spinner runs only while a list is still to come.
    if (theaters_ || NoLocationView::isVisible()) loadingIndicator_->stopAnimating();
    datePicker_->setDates(DatePickerView::futureDates());
}

void InTheatersTheaterListViewController_iPad::wasDisclosed(CGFloat delta) {
    // 11 points under the bar: the same as moving by the change, and right even when the bar
    // changed while this list was not listening.
    CGRect f = datePicker_->frame();
    // The picker moves before the base class runs, so a row height asked for during that call
    // already uses the new position.
    f.origin.y = CGRectGetMaxY(nearLocation_->frame()) + 11;
    datePicker_->setFrame(f);
    InTheatersTheaterListViewController_iOS::wasDisclosed(delta);
}

UITableViewCellRef InTheatersTheaterListViewController_iPad::tableView_cellForRowAtIndexPath(UITableView* tableView,
                                                                                            const NSIndexPath& indexPath) {
    auto cell = InTheatersTheaterListViewController_iOS::tableView_cellForRowAtIndexPath(tableView, indexPath);
    // There is one picker for all cells: adding it to another cell takes it out of the previous
    // one, so reloads make no duplicates.
    if (indexPath.row == 0 && cell) cell->contentView()->addSubview(datePicker_);
    return cell;
}

CGFloat InTheatersTheaterListViewController_iPad::tableView_heightForRowAtIndexPath(UITableView* tableView,
                                                                                   const NSIndexPath& indexPath) {
    // A picker at y = 55 with height 25 ends at 80, which makes the row 92 high.
    if (indexPath.row == 0) return CGRectGetMaxY(datePicker_->frame()) + 12;
    return InTheatersTheaterListViewController_iOS::tableView_heightForRowAtIndexPath(tableView, indexPath);
}
