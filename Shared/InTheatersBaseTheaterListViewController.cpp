/*
 * Shows one table row per theater in a single section and reports a tapped row to the delegate.
 * The optional theaters_ drives it: nullopt and an empty list both give no rows, but only the
 * empty list counts as an answer and puts the no-showtimes view in the table's footer. The load
 * failure label uses the same footer, so each of the two views drops the other when it is
 * installed. The spinner that a failure stops is made in viewDidLoad.
 */
#include "InTheatersBaseTheaterListViewController.h"

#include "Foundation/NSBundle.h"
#include "NoShowtimesView.h"
#include "ObjC/ObjCClass.h"
#include "PJActivityIndicatorUtil.h"
#include "ShowtimesLoadFailureLabel.h"
#include "Theater.h"
#include "TheaterTableViewCell.h"
#include "UIColor+PJTheme.h"
#include "UIKit/UIFont.h"

OBJC_REGISTER_CLASS(InTheatersBaseTheaterListViewController, UITableViewController);

namespace {
constexpr const char* kTheaterCellIdentifier = "Cell";
}

InTheatersBaseTheaterListViewController::InTheatersBaseTheaterListViewController()
    : UITableViewController(UITableViewStylePlain) {}

void InTheatersBaseTheaterListViewController::viewDidLoad() {
    UITableViewController::viewDidLoad();
    auto table = tableView();
    loadingIndicator_ = PJActivityIndicatorUtil::centeredActivityIndicatorForSize(table->bounds().size);
    table->addSubview(loadingIndicator_);
    table->setBackgroundColor(UIColor_PJTheme::backgroundColor());
    table->setSeparatorColor(UIColor_PJTheme::colorForSeparator());
    // In UIKit an empty footer keeps a plain table from drawing separators for blank rows below
    // the last one.
    table->setTableFooterView(std::make_shared<UIView>(CGRectZero));
    table->registerClass_forCellReuseIdentifier<TheaterTableViewCell>(kTheaterCellIdentifier);
}

// Answers nullptr for no path, no list or a row out of range: with three theaters, rows 0 to 2
// give an entry and row 3 gives nullptr. The section is not looked at. Cells, heights and taps all
// go through this virtual method, so an override that maps rows differently affects all three.
std::shared_ptr<Theater> InTheatersBaseTheaterListViewController::theaterAtIndexPath(const std::optional<NSIndexPath>& path) const {
    if (!path || !theaters_ || path->row < 0 || static_cast<size_t>(path->row) >= theaters_->size()) return nullptr;
    return (*theaters_)[static_cast<size_t>(path->row)];
}

// Compares uids, not pointers, so a theater object from an earlier fetch still finds its row. Null
// entries are skipped, and the first match wins.
std::optional<NSIndexPath> InTheatersBaseTheaterListViewController::indexPathForTheater(const Theater& theater) const {
    if (!theaters_) return std::nullopt;
    for (size_t i = 0; i < theaters_->size(); ++i)
        if ((*theaters_)[i] && (*theaters_)[i]->uid() == theater.uid())
            return NSIndexPath::indexPathForRow_inSection(static_cast<int64_t>(i), 0);
    return std::nullopt;
}

void InTheatersBaseTheaterListViewController::setTheaters(std::optional<Theaters> theaters) {
    theaters_ = std::move(theaters);
    updateNoShowtimes();
    tableView()->reloadData();
    // A nullopt list leaves the pending theater waiting, so it outlasts the reset at the start of
    // a fetch. Any answer releases it, even an empty one, and it is not looked up in the new list.
    if (theaters_ && shouldSelectTheater_) {
        // Taken out of the member before the delegate is told, so a setTheaters call made from the
        // callback cannot announce it a second time.
        auto pending = std::move(shouldSelectTheater_);
        shouldSelectTheater_.reset();
        if (auto d = delegate_.lock()) d->theaterSelected(pending);
    }
}

int64_t InTheatersBaseTheaterListViewController::tableView_numberOfRowsInSection(UITableView*, int64_t) {
    return theaters_ ? static_cast<int64_t>(theaters_->size()) : 0;
}

UITableViewCellRef InTheatersBaseTheaterListViewController::tableView_cellForRowAtIndexPath(UITableView* tableView,
                                                                                           const NSIndexPath& indexPath) {
    auto cell = std::dynamic_pointer_cast<TheaterTableViewCell>(
        tableView->dequeueReusableCellWithIdentifier_forIndexPath(kTheaterCellIdentifier, indexPath));
    if (cell) cell->setTheater(theaterAtIndexPath(indexPath));
    return cell;
}

CGFloat InTheatersBaseTheaterListViewController::tableView_heightForRowAtIndexPath(UITableView*, const NSIndexPath& indexPath) {
    return TheaterTableViewCell::heightForTheater(theaterAtIndexPath(indexPath).get());
}

void InTheatersBaseTheaterListViewController::tableView_didSelectRowAtIndexPath(UITableView*, const NSIndexPath& indexPath) {
    auto theater = theaterAtIndexPath(indexPath);
    if (!theater) return;
    if (auto d = delegate_.lock()) d->theaterSelected(theater);
}

void InTheatersBaseTheaterListViewController::updateNoShowtimes() {
    auto table = tableView();
    // An answer without theaters says so; a blank list reads as one still loading, or broken.
    const bool none = theaters_ && theaters_->empty();
    if (!none) {
        // The footer is cleared only if the no-showtimes view was in use; a failure label stays
        // until showLoadFailure(false) removes it.
        if (noShowtimes_) table->setTableFooterView(std::make_shared<UIView>(CGRectZero));
        noShowtimes_.reset();
        return;
    }
    if (!noShowtimes_)
        noShowtimes_ = std::make_shared<NoShowtimesView>(CGRectMake(0, 0, table->bounds().size.width, kNoShowtimesHeight));
    noShowtimes_->update();  // the place may have changed since it was written
    failureLabel_.reset();
    table->setTableFooterView(noShowtimes_);
}

void InTheatersBaseTheaterListViewController::showLoadFailure(bool failed, std::function<void()> retry) {
    auto table = tableView();
    if (!failed) {
        // A footer that no longer holds the label belongs to something else and is left alone.
        if (failureLabel_ && table->tableFooterView() == failureLabel_)
            table->setTableFooterView(std::make_shared<UIView>(CGRectZero));
        failureLabel_.reset();
        return;
    }
    loadingIndicator_->stopAnimating();
    // Each failure gets a new label with its own retry handler, so the handler of an earlier
    // failure is not reused.
    auto label = std::make_shared<ShowtimesLoadFailureLabel>(
        CGRectMake(0, 0, table->bounds().size.width, ShowtimesLoadFailureLabel::kHeight));
    label->setRetryHandler(std::move(retry));
    failureLabel_ = label;
    noShowtimes_.reset();
    table->setTableFooterView(failureLabel_);
}
