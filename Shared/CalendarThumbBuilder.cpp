/*
 * Turns a movie feed's text into groups of movies by release day. The window of dates is settled
 * first, then the feed is walked from its last entry to its first. A new group opens only for a
 * day later than the open group's, so the opening days ascend. A group is sorted and given its
 * final date when the next one opens or the feed ends.
 */
#include "CalendarThumbBuilder.h"

#include <algorithm>

#include "BuilderSettings.h"
#include "Foundation/NSCalendar.h"
#include "Foundation/NSTimeZone.h"
#include "MovieSummaryBuilder.h"

namespace {

std::shared_ptr<NSCalendar> gregorian() {
    auto calendar = NSCalendar::calendarWithIdentifier(NSCalendarIdentifierGregorian);
    calendar->setTimeZone(NSTimeZone::defaultTimeZone());
    return calendar;
}

// Steps by calendar days, not by 86400 seconds, so the local time of day survives a clock change.
// The date comes back unchanged if the calendar has no answer.
NSDate addDays(const NSCalendar& calendar, NSDate date, int64_t days) {
    return calendar.dateByAddingUnit_value_toDate_options(NSCalendarUnitDay, days, date, 0).value_or(date);
}

}  // namespace

NSDate CalendarThumbBuilder::fridayAnchor() {
    const auto calendar = gregorian();
    const NSDate now = NSDate::date();
    const int64_t weekday = calendar->component_fromDate(NSCalendarUnitWeekday, now);  // 1 Sunday .. 7 Saturday
    if (weekday == 6) return now;
    // Sunday (1) gives 5 and Thursday (5) gives 1; Saturday would give -1, so it takes 6.
    const int64_t days = weekday == 7 ? 6 : 6 - weekday;
    return addDays(*calendar, calendar->startOfDayForDate(now), days);
}

std::vector<CalendarThumbBuilder::Group> CalendarThumbBuilder::buildCalendar_withStartDate_withEndDate(
    std::string_view text, NSDate start, NSDate end, bool* readable) {
    double low = start.timeIntervalSince1970();
    double high = end.timeIntervalSince1970();
    if (std::abs(high - low) <= 86400) {
        // From the first week of the month about half a year back to a year ahead.
        const auto calendar = gregorian();
        const NSDate friday = fridayAnchor();
        NSDate m = addDays(*calendar, friday, -182);
        // Goes back by weeks to the month's first Friday: the 20th becomes the 13th, then the 6th.
        // The window then opens on the Saturday six days earlier.
        if (calendar->component_fromDate(NSCalendarUnitDay, m) > 7) {
            m = addDays(*calendar, friday, -189);
            while (calendar->component_fromDate(NSCalendarUnitDay, m) > 7) m = addDays(*calendar, m, -7);
        }
        low = addDays(*calendar, m, -6).timeIntervalSince1970();
        high = addDays(*calendar, friday, 371).timeIntervalSince1970();
    }

    std::vector<Group> groups;
    const auto parsed = parse(text);
    const auto* entries = parsed ? parsed->asArray() : nullptr;
    if (readable) *readable = entries != nullptr;
    if (!entries) return groups;
    auto close = [](Group& group) {
        std::stable_sort(group.movies.begin(), group.movies.end(), [](const auto& a, const auto& b) {
            return MovieSummarySortFavoritesFirst(*a, *b) == NSOrderedAscending;
        });
        // back() is valid because a movie is pushed right after its group opens.
        group.releaseDate = *group.movies.back()->details()->releaseDate();
    };
    const BuilderSettings::Scope settings;
    double opening = 0;
    for (auto it = entries->rbegin(); it != entries->rend(); ++it) {
        auto summary = MovieSummaryBuilder::build(*it);
        if (!summary || !summary->details()->releaseDate()) continue;
        const double day = summary->details()->releaseDate()->timeIntervalSince1970();
        if (day <= 0 || day < low || day > high) continue;
        // A day equal to the opening one, or before it, joins the open group.
        if (groups.empty() || day > opening) {
            if (!groups.empty()) close(groups.back());
            groups.push_back(Group{*summary->details()->releaseDate(), {}});
            opening = day;
        }
        groups.back().movies.push_back(std::move(summary));
    }
    if (!groups.empty()) close(groups.back());
    return groups;
}
