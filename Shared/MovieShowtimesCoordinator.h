#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "Foundation/NSDate.h"
#include "Foundation/NSObject.h"
#include "MovieShowing.h"
#include "MovieShowtimesSummarySource.h"
#include "Showtime.h"
#include "Theater.h"

// The one time scale that every timeline row of a list is drawn on, so that a column of points means
// the same clock time in every row.
//
// The scale starts at the earliest showtime of all the theaters' showings (seconds dropped, the minute
// kept) and spans up to the latest showtime plus the longest running time, so that the last showing
// of the longest film still fits. `pixelsPerSec` and `currentTimeWidth` (the fill that marks the
// elapsed part of today) belong to the current `viewWidth` and are computed only when it changes.
// A list makes a new coordinator whenever it gets new theaters. Main thread only.
class MovieShowtimesCoordinator : public NSObject, public MovieShowtimesSummarySource {
public:
    using Showings = std::vector<std::shared_ptr<MovieShowing>>;
    using Showtimes = std::vector<std::shared_ptr<Showtime>>;

    // The running time assumed for a movie that does not give one.
    static constexpr double kDefaultMovieDurationSeconds = 7200;

    // Gathers every showing of the theaters' chosen day and every showtime, then applies the width.
    MovieShowtimesCoordinator(Theaters theaters, float viewWidth);

    const Theaters& theaters() const { return theaters_; }
    // In theater order, and within a theater in the order of its showings.
    const Showings& allMovieShowings() const { return allMovieShowings_; }
    // Every showtime of every showing, earliest first (those without a start last).
    const Showtimes& sortedShowtimes() const override { return sortedShowtimes_; }
    // The earliest and latest start with the seconds set to zero; none without a timed showtime.
    const std::optional<NSDate>& startHourAsDate() const override { return startHourAsDate_; }
    const std::optional<NSDate>& endHourAsDate() const override { return endHourAsDate_; }
    // Hours from the start to the end of the scale's showtimes; 0 without showtimes.
    float totalHours() const override { return totalHours_; }
    // The longest running time among the showings, in seconds; 0 without showings.
    double maxMovieDurationAsSec() const { return maxMovieDurationAsSec_; }

    float viewWidth() const { return viewWidth_; }
    // Recomputes pixelsPerSec and currentTimeWidth; an unchanged width changes nothing.
    void setViewWidth(float width);
    // Points per second of clock time; 0 until a nonzero width is set, and 0 when there is nothing
    // to scale (no showing at all), so that no timeline gets an infinite or undefined position.
    float pixelsPerSec() const { return pixelsPerSec_; }
    // The elapsed part of today in points from the scale's start, at most the width; 0 when the
    // chosen day is not today or now is not after the start.
    float currentTimeWidth() const { return currentTimeWidth_; }

    // The showing's movie's running time in seconds (two hours when it gives none).
    static double movieDurationAsSeconds(const MovieShowing& showing);

private:
    Theaters theaters_;
    Showings allMovieShowings_;
    Showtimes sortedShowtimes_;
    std::optional<NSDate> startHourAsDate_;
    std::optional<NSDate> endHourAsDate_;
    float totalHours_ = 0;
    double maxMovieDurationAsSec_ = 0;
    float viewWidth_ = 0;
    float pixelsPerSec_ = 0;
    float currentTimeWidth_ = 0;
};
using MovieShowtimesCoordinatorRef = std::shared_ptr<MovieShowtimesCoordinator>;
