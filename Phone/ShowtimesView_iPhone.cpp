/*
 * Joins a location row and the base class's theater rows in one table that grows with its content.
 * The constructor lays out the location views; didCreate then connects the delegates and the
 * service, whose handlers feed setTheaters, and starts the first fetch. Row 0 belongs to this
 * class and each theater sits one row lower than in the base class, so the row count and both path
 * conversions must keep the same shift.
 */
#include "ShowtimesView_iPhone.h"

#include "MovieSummary.h"
#include "ObjC/Methods.h"
#include "ObjC/ObjCClass.h"
#include "TheaterDetailViewController_iPhone.h"
#include "UIColor+PJTheme.h"
#include "UIKit/UINavigationController.h"

OBJC_REGISTER_CLASS(ShowtimesView_iPhone, ShowtimesView);

namespace {
constexpr const char* kLocationRowIdentifier = "Showtimes";
}

ShowtimesView_iPhone::ShowtimesView_iPhone(CGRect frame, std::shared_ptr<MovieSummary> movie)
    : ShowtimesView(frame, std::move(movie)) {
    setScrollEnabled(false);
    const CGFloat width = frame.size.width - 2 * kInset;
    nearLocation_ = std::make_shared<NearLocationView>(CGRectMake(kInset, 0, width, NearLocationView::defaultHeightForView()));
    // With a location bar of height H the picker runs from H + 11 to H + 36. The first row then
    // ends at H + 51 and the message set below starts at H + 56, just clear of it.
    datePicker_ = std::make_shared<DatePickerView>(CGRectMake(kInset, CGRectGetMaxY(nearLocation_->frame()) + 11, width, 25));
    noLocation_ = std::make_shared<NoLocationView>(CGRectZero);
    const CGSize size = noLocation_->sizeThatFits(CGSizeMake(bounds().size.width - 2 * kInset, 0));
    // Centres the prompt in the view. The inset cancels out: a prompt 200 points wide in a view of
    // 320 starts at 60.
    noLocation_->setFrame(CGRectMake((bounds().size.width - 2 * kInset - size.width) * 0.5 + kInset, 118, size.width, size.height));
    CGRect message = noShowtimes()->frame();
    message.origin.y = CGRectGetMaxY(datePicker_->frame()) + 20;
    noShowtimes()->setFrame(message);
}

void ShowtimesView_iPhone::didCreate() {
    // shared_from_this needs an owning shared_ptr, so this wiring cannot be done in the
    // constructor.
    auto self = std::static_pointer_cast<ShowtimesView_iPhone>(shared_from_this());
    nearLocation_->mapView()->setDelegate(std::static_pointer_cast<TheaterMapViewDelegate>(self));
    nearLocation_->setDelegate(std::static_pointer_cast<NearLocationViewDelegate>(self));
    showtimesService_ = ShowtimesForMovieService::initWithMovieID(movie() ? movie()->uid().value_or("") : "");
    // The view holds the service and the retry handler, so a strong capture in these closures
    // would keep the view alive for ever. A reply that arrives after the view is gone finds a null
    // pointer and is dropped.
    std::weak_ptr<NSObject> weak = self;
    showtimesService_->setResponseHandler([weak](std::optional<Theaters> theaters, std::optional<NSError> error) {
        auto list = std::static_pointer_cast<ShowtimesView_iPhone>(weak.lock());
        if (!list) return;
        list->setTheaters(std::move(theaters));
        if (error) list->setLoadFailed(true);
    });
    showtimesService_->setFetchStartHandler([weak] {
        // Drops the old theaters as soon as a fetch starts, so they are not shown as the answer
        // for a new place or day.
        if (auto list = std::static_pointer_cast<ShowtimesView_iPhone>(weak.lock())) list->setTheaters(std::nullopt);
    });
    setRetryHandler([weak] {
        if (auto list = std::static_pointer_cast<ShowtimesView_iPhone>(weak.lock())) list->showtimesService_->fetch();
    });
    ShowtimesView::didCreate();
    // The fetch comes last, so that all handlers are set before it can report a start or a result.
    showtimesService_->fetch();
}

void ShowtimesView_iPhone::refresh() {
    ShowtimesView::refresh();
    const bool hasTheaters = theaters() && !theaters()->empty();
    setSeparatorStyle(hasTheaters ? UITableViewCellSeparatorStyleSingleLine : UITableViewCellSeparatorStyleNone);
    const bool noPlace = NoLocationView::isVisible();
    // This only hides the message and never shows it. It follows the base class's refresh so that
    // it has the last word when the prompt is up.
    if (!hasTheaters && noPlace) noShowtimes()->setHidden(true);
    // Without a place there are no days to pick: the prompt stands in the picker's place.
    datePicker_->setHidden(noPlace);
    nearLocation_->mapView()->setTheaters(theaters());
    applyAvailableDaysToPicker(*datePicker_);
}

void ShowtimesView_iPhone::setContentSize(CGSize size) {
    ShowtimesView::setContentSize(size);
    // The page scrolls: the list is as tall as its content, so every row is laid out.
    CGRect f = frame();
    const CGFloat height = std::max(size.height, kMinimumHeight);
    // Content of 300 points still gives a height of 401, and content of 650 gives 650. When the
    // height already matches, the frame is left alone, so a layout pass that reports the same size
    // does not set it again.
    if (f.size.height == height) return;
    f.size.height = height;
    setFrame(f);
}

std::shared_ptr<Theater> ShowtimesView_iPhone::theaterAtIndexPath(const std::optional<NSIndexPath>& path) const {
    // Row 0 holds the location views and has no theater. Table row 3 is row 2 for the base class.
    if (!path || path->row == 0) return nullptr;
    return ShowtimesView::theaterAtIndexPath(NSIndexPath::indexPathForRow_inSection(path->row - 1, path->section));
}

std::optional<NSIndexPath> ShowtimesView_iPhone::indexPathForTheater(const Theater& theater) const {
    auto path = ShowtimesView::indexPathForTheater(theater);
    if (!path) return std::nullopt;
    return NSIndexPath::indexPathForRow_inSection(path->row + 1, path->section);
}

int64_t ShowtimesView_iPhone::tableView_numberOfRowsInSection(UITableView* tableView, int64_t section) {
    return ShowtimesView::tableView_numberOfRowsInSection(tableView, section) + 1;
}

UITableViewCellRef ShowtimesView_iPhone::tableView_cellForRowAtIndexPath(UITableView* tableView, const NSIndexPath& indexPath) {
    // The accessibility layer replaces it (all three lists with one signature, the base class's).
    if (auto imp = objc::lookup<&ShowtimesView::tableView_cellForRowAtIndexPath>(this, "tableView:cellForRowAtIndexPath:"))
        return (*imp)(*this, tableView, indexPath);
    if (indexPath.row != 0) return ShowtimesView::tableView_cellForRowAtIndexPath(tableView, indexPath);
    auto cell = std::make_shared<UITableViewCell>(UITableViewCellStyleDefault, kLocationRowIdentifier);
    cell->setSelectionStyle(UITableViewCellSelectionStyleNone);
    cell->setBackgroundColor(UIColor_PJTheme::backgroundColor());
    // The cell is new on each request but these three views are not: adding them moves them out of
    // the previous cell with their state kept.
    cell->contentView()->addSubview(nearLocation_);
    cell->contentView()->addSubview(datePicker_);
    cell->contentView()->addSubview(noLocation_);
    return cell;
}

CGFloat ShowtimesView_iPhone::tableView_heightForRowAtIndexPath(UITableView* tableView, const NSIndexPath& indexPath) {
    if (indexPath.row != 0) return ShowtimesView::tableView_heightForRowAtIndexPath(tableView, indexPath);
    // While the prompt shows, the lower of the two bottoms counts, because an opened location bar
    // can reach past the prompt. A prompt ending at 168 and a bar ending at 150 give 168 + 15 =
    // 183.
    const CGFloat bottom = NoLocationView::isVisible() ? std::max(CGRectGetMaxY(noLocation_->frame()), CGRectGetMaxY(nearLocation_->frame()))
                                                       : CGRectGetMaxY(datePicker_->frame());
    return bottom + 15;
}

void ShowtimesView_iPhone::tableView_didSelectRowAtIndexPath(UITableView*, const NSIndexPath& indexPath) {
    // Row 0 yields no theater, so a tap there does nothing. The same holds when the navigation
    // controller, which is held weakly, is gone.
    auto theater = theaterAtIndexPath(indexPath);
    auto navigation = navController();
    if (!theater || !navigation) return;
    navigation->pushViewController_animated(std::make_shared<TheaterDetailViewController_iPhone>(theater), true);
}

void ShowtimesView_iPhone::wasDisclosed(CGFloat delta) {
    // The table asks for its row heights again at endUpdates, and the first row's height can come
    // from the picker's bottom edge, so the frames must move before that. A delta of 120 makes the
    // list 120 points taller and moves the picker and the messages down by 120; a delta of -120
    // takes that back.
    beginUpdates();
    CGRect f = frame();
    f.size.height += delta;
    setFrame(f);
    for (const auto& view : {std::static_pointer_cast<UIView>(datePicker_), std::static_pointer_cast<UIView>(noShowtimes())}) {
        CGRect moved = view->frame();
        moved.origin.y += delta;
        view->setFrame(moved);
    }
    if (const auto& failure = loadFailure()) {
        CGRect moved = failure->frame();
        moved.origin.y += delta;
        failure->setFrame(moved);
    }
    endUpdates();
}

void ShowtimesView_iPhone::theaterSelected(const std::shared_ptr<Theater>& theater) {
    if (!theater) return;
    auto path = indexPathForTheater(*theater);
    // UIKit raises an exception when asked to scroll to a row the table does not have, so the path
    // is checked against the current row count first.
    if (path && path->row < numberOfRowsInSection(0))
        scrollToRowAtIndexPath_atScrollPosition_animated(*path, UITableViewScrollPositionTop, true);
}
