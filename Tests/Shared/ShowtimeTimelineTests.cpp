/*
 * Checks how the coordinator turns a list of theaters and a view width into a time scale, and how
 * the bars place showtimes on it. The scale is the width divided by the seconds from the first
 * showtime's minute to the last showtime plus the longest running time. The fill for the current
 * time uses the same scale, but it is worked out when the width is applied, so the clock and the
 * chosen day must be set before that.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "MovieShowtimesBar.h"
#include "MovieShowtimesCoordinator.h"
#include "MovieShowtimesView.h"
#include "ObjC/KeyValueCoding.h"
#include "ObjC/ObjCClass.h"
#include "ShowtimesTestSupport.h"
#include "UIColor+PJTheme.h"

namespace {

class ShowtimeTimeline : public ShowtimesTest {
protected:
    // Two theaters, showtimes from 10:15:30 to 21:40, running times 120 and 95 minutes.
    Theaters twoTheaters() {
        return {theater("Rialto", {showing("IMAX 3D", 120, {{"10:15:30"}, {"13:30"}, {"16:00"}})}),
                theater("Grand", {showing("Digital", 95, {{"12:00"}, {"21:40"}})})};
    }
};

TEST_F(ShowtimeTimeline, TheScaleRunsFromTheFirstShowtimeToTheLastPlusTheLongestFilm) {
    MovieShowtimesCoordinator coordinator(twoTheaters(), 290);
    EXPECT_EQ(coordinator.allMovieShowings().size(), 2u);
    ASSERT_EQ(coordinator.sortedShowtimes().size(), 5u);
    EXPECT_EQ(coordinator.sortedShowtimes().front()->time(), local("2026-06-15 10:15:30"));
    EXPECT_EQ(coordinator.sortedShowtimes().back()->time(), local("2026-06-15 21:40:00"));
    // The longer of the two running times, in seconds: 120 min * 60 = 7200. The 95-minute film
    // does not count, although it has the last showtime.
    EXPECT_EQ(coordinator.maxMovieDurationAsSec(), 7200);
    // The seconds go, the minute stays.
    EXPECT_EQ(coordinator.startHourAsDate(), local("2026-06-15 10:15:00"));
    // The end is when the last film starts, not when it finishes. So totalHours is 10:15 to 21:40,
    // or 11 h 25 min, and the running time is added only for the pixel scale: 290 / (41100 + 7200)
    // = 0.0060041.
    EXPECT_EQ(coordinator.endHourAsDate(), local("2026-06-15 21:40:00"));
    EXPECT_NEAR(coordinator.totalHours(), 11.416667, 1e-5);
    EXPECT_NEAR(coordinator.pixelsPerSec(), 0.0060041, 1e-7);
    EXPECT_EQ(coordinator.currentTimeWidth(), 83);  // 14:05 is 13800 s after the start

    // Every bar of the list puts a showtime at the same column.
    auto coordinatorRef = std::make_shared<MovieShowtimesCoordinator>(twoTheaters(), 290);
    auto barRef = std::make_shared<MovieShowtimesBar>(CGRectMake(0, 0, 290, 20), coordinatorRef->allMovieShowings()[0], coordinatorRef);
    const MovieShowtimesBar& bar = *barRef;
    const auto& times = coordinatorRef->allMovieShowings()[0]->times();
    EXPECT_EQ(bar.startOffsetForShowtime(*times[0]), 0);  // half a minute: rounds to 0
    // 13:30 is 11700 s after 10:15, and 11700 * 0.0060041 = 70.2, which rounds to 70. In the same
    // way 16:00 is 20700 s after it, giving 124.3 and so 124.
    EXPECT_EQ(bar.startOffsetForShowtime(*times[1]), 70);
    EXPECT_EQ(bar.startOffsetForShowtime(*times[2]), 124);
}

TEST_F(ShowtimeTimeline, TheWidthIsAppliedOnlyWhenItChanges) {
    // A coordinator can be built before its view has a size: width 0 gives a scale of 0, and the
    // real width follows through setViewWidth.
    MovieShowtimesCoordinator coordinator(twoTheaters(), 0);
    EXPECT_EQ(coordinator.pixelsPerSec(), 0);
    EXPECT_EQ(coordinator.currentTimeWidth(), 0);
    coordinator.setViewWidth(0);
    EXPECT_EQ(coordinator.pixelsPerSec(), 0);

    coordinator.setViewWidth(290);
    EXPECT_EQ(coordinator.currentTimeWidth(), 83);
    // An hour later the same width recomputes nothing; another width does.
    setNow("2026-06-15 15:05:00");
    coordinator.setViewWidth(290);
    EXPECT_EQ(coordinator.currentTimeWidth(), 83);
    coordinator.setViewWidth(580);
    EXPECT_NEAR(coordinator.pixelsPerSec(), 2 * 0.0060041, 2e-7);
    // 17400 s is 10:15 to 15:05, so the new width also picks up the later clock: 17400 * 0.0120083
    // = 208.9, which rounds to 209.
    EXPECT_EQ(coordinator.currentTimeWidth(), std::round(17400 * coordinator.pixelsPerSec()));
}

TEST_F(ShowtimeTimeline, EdgesOfTheScale) {
    // One row of the table. The outer list holds theaters and each inner list the showings of one
    // theater; maxDuration is in seconds.
    struct Case {
        const char* name;
        std::vector<std::vector<std::shared_ptr<MovieShowing>>> theaters;
        const char* now;
        const char* chosenDay;
        double maxDuration;
        float pixelsPerSec;  // < 0: not checked
        float currentTimeWidth;
    };
    // Worked rows: with one showtime at 13:00 and the time at 14:00, 3600 s * 290 / 6000 = 174. A
    // running time of 0 counts as 7200 s, and with 3600 s between the showtimes the scale spans
    // 10800 s. In the last row 13.5 hours have passed on a scale of 3.5 hours, so the fill is held
    // at the full width of 290.
    const Case cases[] = {
        // Nothing to scale: no NaN or infinite position anywhere.
        {"no theaters", {}, "2026-06-15 14:05:00", "2026-06-15", 0, 0, 0},
        {"a theater without showings", {{}}, "2026-06-15 14:05:00", "2026-06-15", 0, 0, 0},
        {"a showing without showtimes", {{showing("Digital", 100, {})}}, "2026-06-15 14:05:00", "2026-06-15", 6000, 290.0f / 6000, 0},
        // A single showtime: the scale is the running time alone.
        {"one showtime", {{showing("Digital", 100, {{"13:00"}})}}, "2026-06-15 14:00:00", "2026-06-15", 6000, 290.0f / 6000, 174},
        {"no running time counts as two hours", {{showing("Digital", 0, {{"15:00"}}), showing("3D", 90, {{"16:00"}})}},
         "2026-06-15 14:05:00", "2026-06-15", 7200, 290.0f / 10800, 0},
        {"another day is chosen", {{showing("IMAX", 120, {{"10:00"}})}}, "2026-06-15 14:05:00", "2026-06-16", 7200, 290.0f / 7200, 0},
        {"now is the start", {{showing("IMAX", 120, {{"14:05"}})}}, "2026-06-15 14:05:00", "2026-06-15", 7200, -1, 0},
        {"now is before the start", {{showing("IMAX", 120, {{"18:00"}})}}, "2026-06-15 14:05:00", "2026-06-15", 7200, -1, 0},
        // Late in the evening the fill stops at the end of the timeline.
        {"after the scale's end", {{showing("IMAX", 90, {{"10:00"}, {"12:00"}})}}, "2026-06-15 23:30:00", "2026-06-15", 5400, -1, 290},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setNow(c.now);
        // The clock and the chosen day come before the coordinator, whose constructor already
        // works out the fill from them.
        manager_->setDate(local(std::string(c.chosenDay) + " 00:00:00"));
        Theaters theaters;
        for (const auto& showings : c.theaters) theaters.push_back(theater("T", showings));
        MovieShowtimesCoordinator coordinator(theaters, 290);
        EXPECT_EQ(coordinator.maxMovieDurationAsSec(), c.maxDuration);
        // Without showings both the time span and the longest duration are 0, so an unguarded
        // division would give infinity here.
        EXPECT_TRUE(std::isfinite(coordinator.pixelsPerSec()));
        if (c.pixelsPerSec >= 0) {
            EXPECT_NEAR(coordinator.pixelsPerSec(), c.pixelsPerSec, 1e-7);
        }
        EXPECT_EQ(coordinator.currentTimeWidth(), c.currentTimeWidth);
        if (coordinator.sortedShowtimes().empty()) {
            // Without showtimes there is no start date at all, so code that uses startHourAsDate
            // has to allow for an empty value.
            EXPECT_FALSE(coordinator.startHourAsDate());
            EXPECT_EQ(coordinator.totalHours(), 0);
        }
    }
}

}  // namespace
