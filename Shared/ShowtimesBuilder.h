#pragma once

#include <memory>
#include <vector>

#include "Builder.h"
#include "MovieShowing.h"
#include "Showtime.h"

// Builds a showing's showtimes from its "times" list: objects with "time" (a 12-hour clock time such
// as "7:30 PM") and "is_bargain" (a boolean, or a text whose integer value is 1 or more).
class ShowtimesBuilder : public Builder {
public:
    // One showtime per element, on the given day, sorted by start. A show at 12 AM (12:00 to 12:59 AM)
    // belongs to the night after the day: it starts on the next calendar day. A time that cannot be
    // read logs "Null Time!" and gives a showtime without start, kept after the others.
    static std::vector<std::shared_ptr<Showtime>> build_forMovieShowing_forDate(
        const Value& times, const std::shared_ptr<MovieShowing>& showing, NSDate day);
};
