/*
 * Puts the movie's header in row 0 of the theater list and moves the theaters down by one. The
 * shift is made where rows and theaters are translated into each other and in the row count, and
 * these must agree. One header view serves the whole life of the list: the height call lays it out
 * and the cell call places it in a cell.
 */
#include "ShowtimesView_iPad.h"

#include "ObjC/Methods.h"
#include "ObjC/ObjCClass.h"
#include "UIColor+PJTheme.h"

OBJC_REGISTER_CLASS(ShowtimesView_iPad, ShowtimesView);

namespace {
constexpr const char* kMovieHeaderIdentifier = "Showtimes";
}

ShowtimesView_iPad::ShowtimesView_iPad(CGRect frame, std::shared_ptr<MovieSummary> movie) : ShowtimesView(frame, std::move(movie)) {}

// The header is made before the base class's didCreate runs, because row 0 uses headerView_
// without a null check. It needs shared_from_this(), so the list must already be owned by a
// shared_ptr.
void ShowtimesView_iPad::didCreate() {
    headerView_ = ShowtimesHeaderView_iPad::create(movie());
    headerView_->setFrame(CGRectMake(0, 0, bounds().size.width, ShowtimesHeaderView_iPad::kMinimumHeight));
    headerView_->setShowtimesView(std::static_pointer_cast<ShowtimesView>(shared_from_this()));
    // The message and the failure text stand under the header.
    CGRect message = noShowtimes()->frame();
    message.origin.y = ShowtimesHeaderView_iPad::kMinimumHeight + 20;
    noShowtimes()->setFrame(message);
    ShowtimesView::didCreate();
}

// Row 5 of the table is row 4 of the base class. The header row and a missing path have no theater
// and give null.
std::shared_ptr<Theater> ShowtimesView_iPad::theaterAtIndexPath(const std::optional<NSIndexPath>& path) const {
    if (!path || path->row == 0) return nullptr;
    return ShowtimesView::theaterAtIndexPath(NSIndexPath::indexPathForRow_inSection(path->row - 1, path->section));
}

std::optional<NSIndexPath> ShowtimesView_iPad::indexPathForTheater(const Theater& theater) const {
    auto path = ShowtimesView::indexPathForTheater(theater);
    if (!path) return std::nullopt;
    return NSIndexPath::indexPathForRow_inSection(path->row + 1, path->section);
}

// The header counts as a row, so a section without theaters still has one.
int64_t ShowtimesView_iPad::tableView_numberOfRowsInSection(UITableView* tableView, int64_t section) {
    return ShowtimesView::tableView_numberOfRowsInSection(tableView, section) + 1;
}

UITableViewCellRef ShowtimesView_iPad::tableView_cellForRowAtIndexPath(UITableView* tableView, const NSIndexPath& indexPath) {
    // The accessibility layer replaces it (all three lists with one signature, the base class's).
    if (auto imp = objc::lookup<&ShowtimesView::tableView_cellForRowAtIndexPath>(this, "tableView:cellForRowAtIndexPath:"))
        return (*imp)(*this, tableView, indexPath);
    if (indexPath.row != 0) return ShowtimesView::tableView_cellForRowAtIndexPath(tableView, indexPath);
    auto cell = std::make_shared<UITableViewCell>(UITableViewCellStyleDefault, kMovieHeaderIdentifier);
    cell->setSelectionStyle(UITableViewCellSelectionStyleNone);
    cell->setBackgroundColor(UIColor_PJTheme::backgroundColor());
    CGRect header = headerView_->frame();
    header.size.width = bounds().size.width;
    headerView_->setFrame(header);
    // Adding the header to a new cell takes it out of the cell that held it before, as a view has
    // one superview.
    cell->contentView()->addSubview(headerView_);
    return cell;
}

// The width is set first because updateLayout() works from it and sets the height that is returned
// here.
CGFloat ShowtimesView_iPad::tableView_heightForRowAtIndexPath(UITableView* tableView, const NSIndexPath& indexPath) {
    if (indexPath.row != 0) return ShowtimesView::tableView_heightForRowAtIndexPath(tableView, indexPath);
    CGRect header = headerView_->frame();
    header.size.width = bounds().size.width;
    headerView_->setFrame(header);
    headerView_->updateLayout();
    return headerView_->frame().size.height;
}
