/*
 * Lists the theaters that show a movie, one row with a timeline each, or shows a spinner, a
 * no-showtimes message or a load failure when there are no rows. `setTheaters` stores the list,
 * and `refresh` derives the coordinator, the message, the footer legend and the rows from it.
 * Which rows are open is remembered by theater uid, outside the cells, so it outlasts reloads and
 * cell reuse. The view is its own data source and delegate, which `didCreate` sets up after
 * construction.
 */
#include "ShowtimesView.h"

#include "BasicDetails.h"
#include "CalendarUtil.h"
#include "DatePickerView.h"
#include "LocationDateManager.h"
#include "MovieShowing.h"
#include "MovieShowtimeListItem.h"
#include "MovieSummary.h"
#include "ObjC/Methods.h"
#include "ObjC/ObjCClass.h"
#include "PJActivityIndicatorUtil.h"
#include "UIColor+PJTheme.h"
#include "UIKit/UIPopoverPresentationController.h"
#include "Utilities/QVDevicePredicates.h"

OBJC_REGISTER_CLASS(ShowtimesView, UITableView);

ShowtimesView::ShowtimesView(CGRect frame, std::shared_ptr<MovieSummary> movie)
    : UITableView(frame, UITableViewStylePlain), movie_(std::move(movie)) {
    loadingIndicator_ = PJActivityIndicatorUtil::centeredActivityIndicatorForSize(bounds().size);
    addSubview(loadingIndicator_);
    setBackgroundColor(UIColor_PJTheme::backgroundColor());
    setSeparatorColor(UIColor_PJTheme::colorForSeparator());
    registerClass_forCellReuseIdentifier<TheaterTableViewCellWithShowtimes>(kCellIdentifier);
    noShowtimes_ = std::make_shared<NoShowtimesView>(CGRectMake(0, 0, frame.size.width, 50));
    noShowtimes_->setHidden(true);
    addSubview(noShowtimes_);
    // The tablet's legend starts at the inset; elsewhere it is centred.
    showtimesKey_ = std::make_shared<MovieShowtimesKeyView>(isPad() ? 0 : 1, kInset);
}

// Kept out of the constructor because `shared_from_this` works only once a shared_ptr owns the
// view.
void ShowtimesView::didCreate() {
    auto self = std::static_pointer_cast<ShowtimesView>(shared_from_this());
    setDataSource(std::static_pointer_cast<UITableViewDataSource>(self));
    setDelegate(std::static_pointer_cast<UITableViewDelegate>(self));
    refresh();
}

// No value means the list is still to come, while an empty list is an answer without theaters;
// `refresh` treats the two differently.
void ShowtimesView::setTheaters(std::optional<Theaters> theaters) {
    theaters_ = std::move(theaters);
    // A list (or the start of a new fetch) replaces an earlier failure.
    if (loadFailure_) setLoadFailed(false);
    // Has to follow the clearing of the failure, since the spinner starts only while there is no
    // failure label.
    refresh();
}

// A repeated true keeps the existing label and only sets its frame again. False removes the label
// but does not start the spinner, which is left to `refresh`.
void ShowtimesView::setLoadFailed(bool failed) {
    if (!failed) {
        if (loadFailure_) loadFailure_->removeFromSuperview();
        loadFailure_.reset();
        return;
    }
    loadingIndicator_->stopAnimating();
    if (!loadFailure_) {
        loadFailure_ = std::make_shared<ShowtimesLoadFailureLabel>(CGRectZero);
        // The view owns the label and the label owns this handler, so a strong reference would be
        // a cycle that keeps the view alive. `retryHandler_` is read at the time of the tap, so a
        // handler set later still counts.
        std::weak_ptr<NSObject> weak = weak_from_this();
        loadFailure_->setRetryHandler([weak] {
            auto self = std::static_pointer_cast<ShowtimesView>(weak.lock());
            if (self && self->retryHandler_) self->retryHandler_();
        });
        addSubview(loadFailure_);
    }
    // Where the no-showtimes message would be: under a subclass's first row.
    loadFailure_->setFrame(CGRectMake(0, noShowtimes_->frame().origin.y, frame().size.width, ShowtimesLoadFailureLabel::kHeight));
}

void ShowtimesView::refresh() {
    // Dropped first, so an empty or missing list leaves no old showings behind for the message or
    // the date picker.
    showtimesCoordinator_.reset();
    loadingIndicator_->stopAnimating();
    if (theaters_ && !theaters_->empty()) {
        showtimesCoordinator_ = std::make_shared<MovieShowtimesCoordinator>(*theaters_, static_cast<float>(timelineWidth()));
        noShowtimes_->setHidden(true);
        setTableFooterView(showtimesKey_);
    } else {
        // The legend belongs under rows: not under the message, nor under a list still to come.
        if (tableFooterView() == showtimesKey_) setTableFooterView(nullptr);
        // An empty list shows the message. With no list yet the view is waiting, and the spinner
        // runs only if there is a place to ask about and no failure on show.
        if (theaters_) noShowtimes_->setHidden(false);
        else if (LocationDateManager::sharedInstance()->hasLocation() && !loadFailure_) loadingIndicator_->startAnimatingWithDelay();
    }
    // A plain table without a footer fills the space under its rows with separators; an empty
    // footer view prevents that.
    if (!tableFooterView()) setTableFooterView(std::make_shared<UIView>(CGRectZero));
    noShowtimes_->setMovieShowings(showtimesCoordinator_ ? showtimesCoordinator_->allMovieShowings()
                                                         : MovieShowtimesCoordinator::Showings{});
    // Follows the coordinator's creation because heights and cells read it. The popover is moved
    // last, as its row has to be found in the reloaded table.
    reloadData();
    repositionCalendarSheetPopoverIfNeeded();
}

void ShowtimesView::applyAvailableDaysToPicker(BaseDateView& picker) const {
    const auto& details = movie_ ? movie_->details() : nullptr;
    const auto& release = details ? details->releaseDate() : std::nullopt;
    // A release still ahead offers the future dates; a past or unknown release, or no movie at
    // all, offers the days of the loaded showings.
    if (release && release->timeIntervalSinceNow() > 0) picker.setDates(DatePickerView::futureDates());
    else picker.setMovieShowings(showtimesCoordinator_ ? showtimesCoordinator_->allMovieShowings() : MovieShowtimesCoordinator::Showings{});
}

void ShowtimesView::setFrame(CGRect frame) {
    // The scale first: rows measured during the frame change use the new width.
    if (showtimesCoordinator_) showtimesCoordinator_->setViewWidth(static_cast<float>(frame.size.width - 2 * kInset));
    if (noShowtimes_) {
        CGRect message = noShowtimes_->frame();
        message.size.width = frame.size.width;
        noShowtimes_->setFrame(message);
    }
    UITableView::setFrame(frame);
}

void ShowtimesView::layoutSubviews() {
    UITableView::layoutSubviews();
    const UIEdgeInsets insets = contentInset();
    // Centres the spinner in the height the insets leave free: 600 with insets of 64 and 49 gives
    // 487.
    loadingIndicator_->setFrame(PJActivityIndicatorUtil::computeCenteredFrameForLoadingIndicator_inSize(
        *loadingIndicator_, CGSizeMake(frame().size.width, frame().size.height - insets.top - insets.bottom)));
    if (loadFailure_) {
        CGRect f = loadFailure_->frame();
        f.size.width = frame().size.width;
        loadFailure_->setFrame(f);
    }
}

void ShowtimesView::showtimesDisclosedForTheater(const std::shared_ptr<Theater>& theater) {
    if (!theater) return;
    beginUpdates();
    // Written before `endUpdates`, when the table asks for the row heights again; the row then
    // grows without a reload of its cell.
    theaterDisclosureMap_[theater->uid()] = true;
    // A row already on screen opens now; rows made later read the map.
    for (const auto& visible : visibleCells()) {
        auto cell = std::dynamic_pointer_cast<TheaterTableViewCellWithShowtimes>(visible);
        if (cell && cell->theater() && cell->theater()->uid() == theater->uid()) cell->setDisclosed(true);
    }
    endUpdates();
}

std::shared_ptr<Theater> ShowtimesView::theaterAtIndexPath(const std::optional<NSIndexPath>& path) const {
    // Row 3 of a list of three theaters is already outside and gives null. The check for a
    // negative row has to come before the cast, which would turn -1 into a huge index.
    if (!path || !theaters_ || path->row < 0 || static_cast<size_t>(path->row) >= theaters_->size()) return nullptr;
    return (*theaters_)[static_cast<size_t>(path->row)];
}

// Compares uids, not pointers, so a theater from an earlier fetch still finds its row in a newer
// list. If a uid occurs twice the first row wins.
std::optional<NSIndexPath> ShowtimesView::indexPathForTheater(const Theater& theater) const {
    if (!theaters_) return std::nullopt;
    for (size_t i = 0; i < theaters_->size(); ++i)
        if ((*theaters_)[i] && (*theaters_)[i]->uid() == theater.uid())
            return NSIndexPath::indexPathForRow_inSection(static_cast<int64_t>(i), 0);
    return std::nullopt;
}

int64_t ShowtimesView::tableView_numberOfRowsInSection(UITableView*, int64_t) {
    return theaters_ ? static_cast<int64_t>(theaters_->size()) : 0;
}

CGFloat ShowtimesView::theaterRowHeight(const Theater& theater) const {
    // A theater that was never opened has no entry and counts as closed; `find` leaves the map as
    // it is, where the index operator would add one.
    const auto found = theaterDisclosureMap_.find(theater.uid());
    const bool disclosed = found != theaterDisclosureMap_.end() && found->second;
    // The coordinator's width takes precedence because `setFrame` updates it before the table
    // itself gets the new frame.
    const CGFloat width = showtimesCoordinator_ ? showtimesCoordinator_->viewWidth() : timelineWidth();
    return TheaterTableViewCellWithShowtimes::heightForTheater_withViewWidth_disclosed(theater, width, disclosed);
}

CGFloat ShowtimesView::tableView_heightForRowAtIndexPath(UITableView*, const NSIndexPath& indexPath) {
    auto theater = theaterAtIndexPath(indexPath);
    return theater ? theaterRowHeight(*theater) : 0;
}

UITableViewCellRef ShowtimesView::tableView_cellForRowAtIndexPath(UITableView* tableView, const NSIndexPath& indexPath) {
    // The accessibility layer replaces it (all three lists with one signature, the base class's).
    if (auto imp = objc::lookup<&ShowtimesView::tableView_cellForRowAtIndexPath>(this, "tableView:cellForRowAtIndexPath:"))
        return (*imp)(*this, tableView, indexPath);
    auto cell = std::dynamic_pointer_cast<TheaterTableViewCellWithShowtimes>(
        tableView->dequeueReusableCellWithIdentifier_forIndexPath(kCellIdentifier, indexPath));
    auto theater = theaterAtIndexPath(indexPath);
    if (!cell || !theater) return cell;
    cell->setTheater_coordinator(theater, showtimesCoordinator_);
    const auto found = theaterDisclosureMap_.find(theater->uid());
    // Set for closed rows too, since a reused cell may last have shown an open theater.
    cell->setDisclosed(found != theaterDisclosureMap_.end() && found->second);
    cell->setDelegate(std::static_pointer_cast<ShowtimesView>(shared_from_this()));
    return cell;
}

void ShowtimesView::showtimesDisclosedForCell(TheaterTableViewCellWithShowtimes& cell) {
    if (!cell.theater()) return;
    beginUpdates();
    // Stores what the cell reports, a close as well as an opening, so the height asked for at
    // `endUpdates` fits the new state.
    theaterDisclosureMap_[cell.theater()->uid()] = cell.disclosed();
    endUpdates();
}

void ShowtimesView::showtimeAddToCalendarTapped(MovieShowtimeListItem& item) {
    // An item's frame is in its superview's coordinates, while the sheet is presented from a
    // rectangle in this view.
    const CGRect rect = item.superview() ? item.superview()->convertRect_toView(item.frame(), this) : item.frame();
    auto self = std::static_pointer_cast<ShowtimesView>(shared_from_this());
    CalendarUtil::presentCalendarSheetForShowtime_fromRect_inView_withCalendarSheetManager(item.showtime(), rect, self, self);
}

// True only with both a visible popover and its showtime, so a caller may use both pointers
// without checking them again.
bool ShowtimesView::isShowingCalendarSheetForShowtime() const {
    return calendarSheetPopover_ && calendarSheetPopover_->isPopoverVisible() && showtimeInCalendarSheet_;
}

void ShowtimesView::repositionCalendarSheetPopoverIfNeeded() {
    if (!isShowingCalendarSheetForShowtime()) return;
    // A showtime holds its showing weakly, so the chain to the theater can break once the old list
    // is gone. Without a theater, or with one that is no longer listed, the popover stays where it
    // is.
    auto showing = showtimeInCalendarSheet_->showing();
    auto theater = showing ? showing->theater() : nullptr;
    auto path = theater ? indexPathForTheater(*theater) : std::nullopt;
    if (!path || numberOfRowsInSection(0) == 0) return;
    // Scrolls first because a table returns no cell for a row out of sight. Without animation the
    // row is already in its final place when the rectangle is worked out.
    scrollToRowAtIndexPath_atScrollPosition_animated(*path, UITableViewScrollPositionNone, false);
    auto cell = std::dynamic_pointer_cast<TheaterTableViewCellWithShowtimes>(cellForRowAtIndexPath(*path));
    if (!cell) return;
    const CGRect rect = cell->convertRect_toView(cell->rectForShowtime(*showtimeInCalendarSheet_), this);
    const auto& content = calendarSheetPopover_->contentViewController();
    // With a presentation controller it is enough to move the source rectangle; otherwise the
    // popover is presented again from the new one.
    if (auto presentation = content ? content->popoverPresentationController() : nullptr) presentation->setSourceRect(rect);
    else
        calendarSheetPopover_->presentPopoverFromRect_inView_permittedArrowDirections_animated(rect, this,
                                                                                              UIPopoverArrowDirectionRight, false);
}
