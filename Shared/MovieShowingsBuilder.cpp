/*
 * Turns the feed's list into a showing set, reading the day once and handing it to the builder of
 * each entry.
 */
#include "MovieShowingsBuilder.h"

#include "MovieShowingBuilder.h"

std::shared_ptr<MovieShowings> MovieShowingsBuilder::build_forDate(const Value& showings, const Value& showDate) {
    std::optional<NSDate> day;
    if (const auto text = showDate.asString()) {
        NSDateFormatter formatter;
        formatter.setTimeStyle(NSDateFormatterNoStyle);
        formatter.setDateFormat("yyyy-MM-dd");
        day = formatter.dateFromString(*text);
    }
    // Covers both a missing text and one the formatter cannot read, so the day is set before the
    // loop dereferences it.
    if (!day) day = NSDate::date();

    auto set = std::make_shared<MovieShowings>();
    if (const auto* list = showings.asArray()) {
        for (const Value& entry : *list) {
            if (auto showing = MovieShowingBuilder::build_forDate(entry, *day)) set->addShowing(showing);
        }
    }
    return set;
}
