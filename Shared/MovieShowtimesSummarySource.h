#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "Foundation/NSDate.h"

class Showtime;

// What a one-strip summary of showtimes needs of a time scale: the showtimes in order and the whole
// hours they span.
class MovieShowtimesSummarySource {
public:
    virtual ~MovieShowtimesSummarySource() = default;
    // Earliest first.
    virtual const std::vector<std::shared_ptr<Showtime>>& sortedShowtimes() const = 0;
    // The earliest and latest start, seconds dropped; none without a timed showtime.
    virtual const std::optional<NSDate>& startHourAsDate() const = 0;
    virtual const std::optional<NSDate>& endHourAsDate() const = 0;
    // Hours from the start to the end.
    virtual float totalHours() const = 0;
};
