#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Foundation/NSDate.h"
#include "MovieShowing.h"
#include "MovieShowtimeListItem.h"
#include "MovieShowtimesCoordinator.h"
#include "MovieShowtimesViewDelegate.h"
#include "UIKit/UILabel.h"
#include "UIKit/UITapGestureRecognizer.h"
#include "UIKit/UIView.h"

// The showtimes of a list of showings as a stack of timeline rows on a coordinator's common scale:
// each row is the format label ("IMAX 3D", "Digital", with a closed-captioning glyph when it applies)
// over a MovieShowtimesBar, 40 points in all. A tap toggles the view between closed and disclosed; a
// disclosed view adds, 5 points under the bars, one 30-point MovieShowtimeListItem per upcoming
// showtime in time order: one per row, or two per row on a tablet in landscape.
//
// Opening is immediate; closing waits 0.3 s so the host's row can shrink around it first. The closing
// applies whatever the state is when it runs, and opening again within the wait cancels it.
// Every change of the bounds rebuilds the subviews. The accessibility layer reads "movieShowings"
// and "disclosed" by name. Main thread only.
class MovieShowtimesView : public UIView {
public:
    using Showings = std::vector<std::shared_ptr<MovieShowing>>;

    static constexpr CGFloat kRowHeight = 40;
    static constexpr CGFloat kListTopGap = 5;
    // How long a closing view keeps its list items.
    static constexpr double kCloseDelaySeconds = 0.3;

    // Frame: the origin, the coordinator's width and the closed height of the showings.
    MovieShowtimesView(CGPoint origin, Showings showings, MovieShowtimesCoordinatorRef coordinator);
    ~MovieShowtimesView() override;

    // The height of a view of these showings at this width: 40 per showing, and when disclosed 30 per
    // row of upcoming showtimes (the 5-point gap above the list is not counted).
    static CGFloat heightForShowings_withViewWidth_disclosed(const Showings& showings, CGFloat width, bool disclosed);
    // How many list items share a row at this width: two on a tablet in landscape when the width
    // leaves room for them, else one. The height and the grid both follow it.
    static int listColumnCountForWidth(CGFloat width);

    const Showings& movieShowings() const { return movieShowings_; }
    void setMovieShowings(Showings showings) { movieShowings_ = std::move(showings); }
    const MovieShowtimesCoordinatorRef& coordinator() const { return coordinator_; }
    void setCoordinator(MovieShowtimesCoordinatorRef coordinator) { coordinator_ = std::move(coordinator); }
    const std::weak_ptr<MovieShowtimesViewDelegate>& delegate() const { return delegate_; }
    void setDelegate(std::weak_ptr<MovieShowtimesViewDelegate> delegate) { delegate_ = std::move(delegate); }
    const std::shared_ptr<UITapGestureRecognizer>& tapGesture() const { return tapGesture_; }
    // The list items shown, in time order.
    const std::vector<std::shared_ptr<MovieShowtimeListItem>>& showtimeListItems() const { return showtimeListItems_; }
    // The format labels, one per row.
    const std::vector<std::shared_ptr<UILabel>>& specicalNoteLabels() const { return specicalNoteLabels_; }

    bool disclosed() const { return disclosed_; }
    // Hosts call it when they reuse a cell for a row whose state they remember; it tells no delegate.
    void setDisclosed(bool disclosed);
    // A tap: toggles, then tells the delegate.
    void showtimeTap();

    void setFrame(CGRect frame) override;
    // Rebuilds every subview for the current bounds.
    void update();

    // The frame of the showtime's list item in this view; CGRectZero when it has none (closed view,
    // past showtime, a showtime of another view). The item of that very showtime is preferred; else
    // the first item of an equal one (same start).
    CGRect rectForShowtime(const Showtime& showtime) const;

    // "h:mm": 12-hour clock without the day period.
    static std::string dateToString(NSDate date);
    UIColorRef specialNotesTextColor() const;

private:
    void applyHeight();
    void cancelDelayedClose();

    Showings movieShowings_;
    MovieShowtimesCoordinatorRef coordinator_;
    bool disclosed_ = false;
    std::weak_ptr<MovieShowtimesViewDelegate> delegate_;
    std::shared_ptr<UITapGestureRecognizer> tapGesture_;
    std::vector<std::shared_ptr<MovieShowtimeListItem>> showtimeListItems_;
    std::vector<std::shared_ptr<UILabel>> specicalNoteLabels_;
};
