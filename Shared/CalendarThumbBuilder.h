#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "Builder.h"
#include "MovieSummary.h"

// Builds the release calendar: the feed's dated movies grouped by release day, in a window of dates.
class CalendarThumbBuilder : public Builder {
public:
    struct Group {
        NSDate releaseDate;
        std::vector<std::shared_ptr<MovieSummary>> movies;  // favourites first, then by title
    };
    // The window is [start, end] when they lie more than a day apart, else about six months before
    // the coming Friday to 53 weeks after it. `readable`, when given, says whether the text was a
    // list of movies at all (an empty list is: nothing is coming).
    static std::vector<Group> buildCalendar_withStartDate_withEndDate(std::string_view text, NSDate start, NSDate end,
                                                                      bool* readable = nullptr);
    // Now on a Friday; otherwise local midnight of the coming Friday (a Saturday goes to the next week's).
    static NSDate fridayAnchor();
};
