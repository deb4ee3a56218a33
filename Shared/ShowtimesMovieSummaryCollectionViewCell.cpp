/*
 * Puts a showtime timeline under a movie's summary row and relays the timeline's events to the
 * cell's delegate. The timeline is built anew whenever the row is filled and dropped when the cell
 * is prepared for reuse. The open state is kept in the cell as well: `setDisclosed` hands it down
 * to the timeline, and a change in the timeline is copied back up.
 */
#include "ShowtimesMovieSummaryCollectionViewCell.h"

#include "ObjC/ObjCClass.h"

OBJC_REGISTER_CLASS(ShowtimesMovieSummaryCollectionViewCell, MovieSummaryCollectionViewCell)
    .property("disclosed", &ShowtimesMovieSummaryCollectionViewCell::disclosed)
    .property("showtimesView", [](const ShowtimesMovieSummaryCollectionViewCell& cell) {
        return Value(std::static_pointer_cast<NSObject>(cell.showtimesView()));
    });

ShowtimesMovieSummaryCollectionViewCell::ShowtimesMovieSummaryCollectionViewCell(CGRect frame)
    : MovieSummaryCollectionViewCell(frame) {}

void ShowtimesMovieSummaryCollectionViewCell::setShowtimes_movieSummary_coordinator(
    const MovieShowtimesView::Showings& showings, std::shared_ptr<MovieSummary> summary,
    MovieShowtimesCoordinatorRef coordinator) {
    summary_ = std::move(summary);
    setClipsToBounds(true);
    // A cell filled twice without a reuse in between still has its old timeline, which would
    // otherwise stay under the new one.
    if (showtimesView_) showtimesView_->removeFromSuperview();
    // The new view is not given `disclosed_`, so for a row that should be open `setDisclosed` has
    // to follow this call.
    showtimesView_ = std::make_shared<MovieShowtimesView>(CGPointMake(static_cast<CGFloat>(imageLeftInset()), kTimelineTop),
                                                          showings, std::move(coordinator));
    showtimesView_->setDelegate(std::static_pointer_cast<ShowtimesMovieSummaryCollectionViewCell>(shared_from_this()));
    contentView()->addSubview(showtimesView_);
}

void ShowtimesMovieSummaryCollectionViewCell::setDisclosed(bool disclosed) {
    disclosed_ = disclosed;
    if (showtimesView_) showtimesView_->setDisclosed(disclosed);
}

CGRect ShowtimesMovieSummaryCollectionViewCell::rectForShowtime(const Showtime& showtime) const {
    if (!showtimesView_) return CGRectZero;
    // The timeline answers in its own coordinates; callers get the rectangle in the cell's.
    return showtimesView_->convertRect_toView(showtimesView_->rectForShowtime(showtime), this);
}

CGFloat ShowtimesMovieSummaryCollectionViewCell::heightForSummary_showings_withStyle_withOptions_withViewWidth_disclosed(
    const MovieSummary* summary, const MovieShowtimesView::Showings& showings, MovieSummaryCollectionViewStyle style,
    MovieSummaryCollectionViewOptions options, CGFloat width, bool disclosed) {
    // With a summary of 70 and a timeline of 40 the row is 70 + 10 - 2 + 40 + 15 = 133 high. Width
    // and `disclosed` must match what the cell will show, because the cell clips whatever reaches
    // past its bounds.
    return heightForSummary_withStyle_withOptions(summary, style, options) + 10 - 2 +
           MovieShowtimesView::heightForShowings_withViewWidth_disclosed(showings, width, disclosed) + 15;
}

void ShowtimesMovieSummaryCollectionViewCell::prepareForReuse() {
    MovieSummaryCollectionViewCell::prepareForReuse();
    if (showtimesView_) showtimesView_->removeFromSuperview();
    showtimesView_.reset();
}

void ShowtimesMovieSummaryCollectionViewCell::showtimesViewDisclosed(MovieShowtimesView& view) {
    // Copied before the delegate is told, so the delegate can read the new state from the cell.
    disclosed_ = view.disclosed();
    if (auto d = delegate_.lock()) d->showtimesDisclosedForCell(*this);
}

void ShowtimesMovieSummaryCollectionViewCell::showtimeAddToCalendarTapped(MovieShowtimeListItem& item) {
    if (auto d = delegate_.lock()) d->showtimeAddToCalendarTapped(item);
}
