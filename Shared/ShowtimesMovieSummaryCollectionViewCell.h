#pragma once

#include <memory>
#include <vector>

#include "MovieShowtimesCoordinator.h"
#include "MovieShowtimesView.h"
#include "MovieShowtimesViewDelegate.h"
#include "MovieSummaryCollectionViewCell.h"

class MovieShowtimeListItem;
class ShowtimesMovieSummaryCollectionViewCell;

// Hears a movie row's timeline open or close, and its add-to-calendar link.
class ShowtimesMovieSummaryCollectionViewCellDelegate {
public:
    virtual ~ShowtimesMovieSummaryCollectionViewCellDelegate() = default;
    virtual void showtimesDisclosedForCell(ShowtimesMovieSummaryCollectionViewCell& cell) = 0;
    virtual void showtimeAddToCalendarTapped(MovieShowtimeListItem& item) = 0;
};

// A movie row (poster and facts) with the movie's showtime timeline at one theater under it; a tap
// on the timeline opens it to the individual showtimes. Main thread only.
class ShowtimesMovieSummaryCollectionViewCell : public MovieSummaryCollectionViewCell, public MovieShowtimesViewDelegate {
public:
    explicit ShowtimesMovieSummaryCollectionViewCell(CGRect frame = CGRectZero);

    const std::shared_ptr<MovieSummary>& summary() const { return summary_; }
    bool disclosed() const { return disclosed_; }
    void setDisclosed(bool disclosed);
    std::shared_ptr<ShowtimesMovieSummaryCollectionViewCellDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<ShowtimesMovieSummaryCollectionViewCellDelegate> d) { delegate_ = std::move(d); }
    const std::shared_ptr<MovieShowtimesView>& showtimesView() const { return showtimesView_; }

    void setShowtimes_movieSummary_coordinator(const MovieShowtimesView::Showings& showings,
                                               std::shared_ptr<MovieSummary> summary,
                                               MovieShowtimesCoordinatorRef coordinator);
    CGRect rectForShowtime(const Showtime& showtime) const;

    int64_t imageLeftInset() const override { return kImageLeftInset; }
    int64_t imageTopInset() const override { return 15; }
    static CGFloat heightForSummary_showings_withStyle_withOptions_withViewWidth_disclosed(
        const MovieSummary* summary, const MovieShowtimesView::Showings& showings, MovieSummaryCollectionViewStyle style,
        MovieSummaryCollectionViewOptions options, CGFloat width, bool disclosed);
    static CGFloat maxXOfMoviePosterBuffer() { return 70; }
    // Where the timeline starts under the facts.
    static constexpr CGFloat kTimelineTop = 78;
    static constexpr int64_t kImageLeftInset = 20;
    // The width a row's timeline gets: the row's width less 30, starting at the poster's left edge.
    static CGFloat timelineWidthForRowWidth(CGFloat rowWidth) { return rowWidth - 30; }

    void prepareForReuse() override;
    void showtimesViewDisclosed(MovieShowtimesView& view) override;
    void showtimeAddToCalendarTapped(MovieShowtimeListItem& item) override;

private:
    std::shared_ptr<MovieSummary> summary_;
    bool disclosed_ = false;
    std::weak_ptr<ShowtimesMovieSummaryCollectionViewCellDelegate> delegate_;
    std::shared_ptr<MovieShowtimesView> showtimesView_;
};
