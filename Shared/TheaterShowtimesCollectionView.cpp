/*
 * Lays out one theater's movies as timeline rows between an optional header and a legend footer.
 * Rows are keyed by movie uid: one map supplies the showings and another says which rows are open,
 * and the height and cell code read the same two maps so that a row's height fits its content. A
 * shared coordinator carries the timeline width. Set the theater and the showings map before the
 * rows load, because cells take both only when they are configured.
 */
#include "TheaterShowtimesCollectionView.h"

#include "CalendarUtil.h"
#include "MovieShowing.h"
#include "MovieShowtimeListItem.h"
#include "MovieSummary.h"
#include "ObjC/ObjCClass.h"
#include "Theater.h"
#include "UIKit/UIPopoverPresentationController.h"
#include "Utilities/QVDevicePredicates.h"

OBJC_REGISTER_CLASS(TheaterShowtimesCollectionView, MovieSummaryCollectionView);

namespace {

constexpr const char* kShowtimesCellIdentifier = "Cell";
constexpr const char* kShowtimesHeaderIdentifier = "HeaderViewIdentifier";
constexpr const char* kFooterIdentifier = "FooterViewIdentifier";

std::string uidOf(const MovieSummary* summary) { return summary && summary->uid() ? *summary->uid() : std::string(); }

}  // namespace

TheaterShowtimesCollectionView::TheaterShowtimesCollectionView(CGRect frame) : MovieSummaryCollectionView(frame) {
    setStyle(MovieSummaryCollectionViewStyleList);
    registerClass_forCellWithReuseIdentifier<ShowtimesMovieSummaryCollectionViewCell>(kShowtimesCellIdentifier);
    // The header and footer classes are bare containers: the real content is one long-lived view
    // each, added when the container is dequeued. UIKit requires both kinds to be registered
    // before that.
    registerClass_forSupplementaryViewOfKind_withReuseIdentifier<UICollectionReusableView>(UICollectionElementKindSectionHeader,
                                                                                          kShowtimesHeaderIdentifier);
    registerClass_forSupplementaryViewOfKind_withReuseIdentifier<UICollectionReusableView>(UICollectionElementKindSectionFooter,
                                                                                          kFooterIdentifier);
    setSeparatorLeftInset(15);
    flowLayout()->setSectionInset(UIEdgeInsets{0, 0, 0, 0});
    showtimesKey_ = std::make_shared<MovieShowtimesKeyView>(isPad() ? 0 : 1, 15);
    CGRect key = showtimesKey_->frame();
    key.size.width = frame.size.width;
    showtimesKey_->setFrame(key);
}

CGFloat TheaterShowtimesCollectionView::timelineWidth() const {
    const UIEdgeInsets inset = contentInset();
    return ShowtimesMovieSummaryCollectionViewCell::timelineWidthForRowWidth(bounds().size.width - inset.left - inset.right);
}

void TheaterShowtimesCollectionView::setTheater(std::shared_ptr<Theater> theater) {
    theater_ = std::move(theater);
    Theaters theaters;
    // A null theater still gets a coordinator, over an empty list. Rows receive the new one only
    // when their cells are configured again, so a reload has to follow.
    if (theater_) theaters.push_back(theater_);
    showtimesCoordinator_ = std::make_shared<MovieShowtimesCoordinator>(theaters, static_cast<float>(timelineWidth()));
}

void TheaterShowtimesCollectionView::setFrame(CGRect frame) {
    const UIEdgeInsets inset = contentInset();
    // The coordinator learns the new width before the base class applies the frame, since row
    // heights are computed from it and a layout started by the frame would use the old one.
    // bounds() still holds the old size here: going from 320 to 480 without insets must pass 480.
    if (showtimesCoordinator_)
        showtimesCoordinator_->setViewWidth(static_cast<float>(
            ShowtimesMovieSummaryCollectionViewCell::timelineWidthForRowWidth(frame.size.width - inset.left - inset.right)));
    MovieSummaryCollectionView::setFrame(frame);
    if (showtimesKey_) {
        CGRect key = showtimesKey_->frame();
        key.size.width = frame.size.width;
        showtimesKey_->setFrame(key);
    }
    // So does the header: one made before the list had its width (a split view's pane) takes it.
    if (headerView_) {
        CGRect header = headerView_->frame();
        header.size.width = frame.size.width;
        headerView_->setFrame(header);
    }
}

std::vector<std::shared_ptr<MovieShowing>> TheaterShowtimesCollectionView::showingsFor(const MovieSummary* summary) const {
    auto it = movieToShowingMap_.find(uidOf(summary));
    return it == movieToShowingMap_.end() ? std::vector<std::shared_ptr<MovieShowing>>{} : it->second;
}

CGFloat TheaterShowtimesCollectionView::heightForMovieSummary(const MovieSummary* summary) {
    auto it = theaterDisclosureMap_.find(uidOf(summary));
    const bool disclosed = it != theaterDisclosureMap_.end() && it->second;
    // Takes the coordinator's width while there is one, so heights follow setFrame even before
    // bounds() has changed.
    const CGFloat width = showtimesCoordinator_ ? showtimesCoordinator_->viewWidth() : timelineWidth();
    return ShowtimesMovieSummaryCollectionViewCell::heightForSummary_showings_withStyle_withOptions_withViewWidth_disclosed(
        summary, showingsFor(summary), style(), options(), width, disclosed);
}

UICollectionViewCellRef TheaterShowtimesCollectionView::collectionView_cellForItemAtIndexPath(UICollectionView* view,
                                                                                             const NSIndexPath& indexPath) {
    auto cell = std::dynamic_pointer_cast<ShowtimesMovieSummaryCollectionViewCell>(
        MovieSummaryCollectionView::collectionView_cellForItemAtIndexPath(view, indexPath));
    if (!cell) return cell;
    auto summary = movieSummaryAtIndexPath(indexPath);
    cell->setShowtimes_movieSummary_coordinator(showingsFor(summary.get()), summary, showtimesCoordinator_);
    cell->setDelegate(std::static_pointer_cast<TheaterShowtimesCollectionView>(shared_from_this()));
    auto it = theaterDisclosureMap_.find(uidOf(summary.get()));
    // Set for closed rows too, because a reused cell may still be open from the movie it showed
    // before.
    cell->setDisclosed(it != theaterDisclosureMap_.end() && it->second);
    return cell;
}

UICollectionReusableViewRef TheaterShowtimesCollectionView::collectionView_viewForSupplementaryElementOfKind_atIndexPath(
    UICollectionView*, const std::string& kind, const NSIndexPath& path) {
    if (kind == UICollectionElementKindSectionHeader) {
        auto view = dequeueReusableSupplementaryViewOfKind_withReuseIdentifier_forIndexPath(kind, kShowtimesHeaderIdentifier, path);
        // A view has one superview, so adding it here also takes it out of the container that held
        // it before.
        if (headerView_) view->addSubview(headerView_);
        return view;
    }
    if (kind == UICollectionElementKindSectionFooter) {
        auto view = dequeueReusableSupplementaryViewOfKind_withReuseIdentifier_forIndexPath(kind, kFooterIdentifier, path);
        view->addSubview(showtimesKey_);
        return view;
    }
    return nullptr;
}

std::optional<CGSize> TheaterShowtimesCollectionView::collectionView_layout_referenceSizeForHeaderInSection(
    UICollectionView*, UICollectionViewLayout*, int64_t) {
    return headerView_ ? headerView_->bounds().size : CGSizeZero;
}

std::optional<CGSize> TheaterShowtimesCollectionView::collectionView_layout_referenceSizeForFooterInSection(
    UICollectionView*, UICollectionViewLayout*, int64_t) {
    return showtimesKey_->bounds().size;
}

void TheaterShowtimesCollectionView::showtimesDisclosedForCell(ShowtimesMovieSummaryCollectionViewCell& cell) {
    const std::string uid = uidOf(cell.summary().get());
    const bool disclosed = cell.disclosed();
    // The uid and state are copied because the cell may later show another movie. The map changes
    // inside the batch update, so the layout then asks for heights with the new state;
    // layoutIfNeeded within the animation block makes the rows slide instead of jump.
    UIView::animateWithDuration_animations(kDisclosureSeconds, [this, uid, disclosed] {
        performBatchUpdates_completion([this, uid, disclosed] { theaterDisclosureMap_[uid] = disclosed; }, nullptr);
        layoutIfNeeded();
    });
}

void TheaterShowtimesCollectionView::showtimeAddToCalendarTapped(MovieShowtimeListItem& item) {
    // An item's frame is in its superview's coordinates, so the popover's anchor must be converted
    // into the list's. The list is then passed twice: as the view to present in and as the
    // popover's manager.
    const CGRect rect = item.superview() ? item.superview()->convertRect_toView(item.frame(), this) : item.frame();
    auto self = std::static_pointer_cast<TheaterShowtimesCollectionView>(shared_from_this());
    CalendarUtil::presentCalendarSheetForShowtime_fromRect_inView_withCalendarSheetManager(item.showtime(), rect, self, self);
}

bool TheaterShowtimesCollectionView::isShowingCalendarSheetForShowtime() const {
    // The stored popover and showtime can outlast the sheet, so visibility is checked as well.
    return calendarSheetPopover_ && calendarSheetPopover_->isPopoverVisible() && showtimeInCalendarSheet_;
}

void TheaterShowtimesCollectionView::repositionCalendarSheetPopoverIfNeeded() {
    if (!isShowingCalendarSheetForShowtime()) return;
    auto showing = showtimeInCalendarSheet_->showing();
    auto path = showing ? indexPathForMovieSummary(showing->summary()) : std::nullopt;
    if (!path) return;
    // Without animation the offset is already final when the cell is looked up next; a row that is
    // not visible has no cell, and the popover then stays where it is.
    scrollToItemAtIndexPath_atScrollPosition_animated(*path, UICollectionViewScrollPositionNone, false);
    auto cell = std::dynamic_pointer_cast<ShowtimesMovieSummaryCollectionViewCell>(cellForItemAtIndexPath(*path));
    if (!cell) return;
    const CGRect rect = cell->convertRect_toView(cell->rectForShowtime(*showtimeInCalendarSheet_), this);
    const auto& content = calendarSheetPopover_->contentViewController();
    // An open popover is moved through its source rect where a presentation controller is
    // available; otherwise it is presented again at the new rect.
    if (auto presentation = content ? content->popoverPresentationController() : nullptr) presentation->setSourceRect(rect);
    else
        calendarSheetPopover_->presentPopoverFromRect_inView_permittedArrowDirections_animated(rect, this,
                                                                                              UIPopoverArrowDirectionRight, false);
}
