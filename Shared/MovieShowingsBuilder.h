#pragma once

#include <memory>

#include "Builder.h"
#include "MovieShowings.h"

// Builds a theater's "now_showing" list into the set of its showings for the document's day.
class MovieShowingsBuilder : public Builder {
public:
    // The day is "show_date" ("yyyy-MM-dd", local midnight); when that is not a date text, the current
    // date and time. Entries that give no showing are left out; equal showings are held once.
    static std::shared_ptr<MovieShowings> build_forDate(const Value& showings, const Value& showDate);
};
