#pragma once

#include <memory>

#include "MovieShowing.h"
#include "MovieShowtimesCoordinator.h"
#include "UIKit/UIView.h"

// One showing's timeline: a track with the elapsed part of today filled in, and one segment per
// showtime at its clock position on the coordinator's scale. A segment starts with a 2-point edge in
// the showtime's colour, is as wide as the movie runs (at least 41 points) but never reaches into the
// next showtime, and shows its time as "h:mm" when the text fits.
//
// The accessibility layer reads the showing through the instance variable "_showing".
class MovieShowtimesBar : public UIView {
public:
    static constexpr CGFloat kHeight = 20;
    static constexpr CGFloat kMinimumSegmentWidth = 41;
    static constexpr CGFloat kMarkWidth = 2;

    MovieShowtimesBar(CGRect frame, std::shared_ptr<MovieShowing> showing, MovieShowtimesCoordinatorRef coordinator);

    const MovieShowtimesCoordinatorRef& coordinator() const { return coordinator_; }
    void setCoordinator(MovieShowtimesCoordinatorRef coordinator) { coordinator_ = std::move(coordinator); }

    // Points from the scale's start to the showtime's start (0 for a showtime without start).
    float startOffsetForShowtime(const Showtime& showtime) const;

private:
    friend struct MovieShowtimesBarRegistration;
    MovieShowtimesCoordinatorRef coordinator_;
    std::shared_ptr<MovieShowing> showing_;
};
