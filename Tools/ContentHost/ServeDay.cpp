/*
 * Works out one calendar day and the dates up to kRange days on either side, so that later lookups
 * only read tables. forDate() fills the tables once and hands the day out as const; current()
 * keeps one such day for all callers and replaces it under a mutex. A caller still holding the old
 * day keeps it whole through its shared_ptr.
 */
#include "ContentHost/ServeDay.h"

#include <algorithm>
#include <mutex>

#include "Foundation/NSCalendar.h"
#include "Foundation/NSDateFormatter.h"
#include "Foundation/NSLocale.h"
#include "Foundation/NSTimeZone.h"

std::shared_ptr<const ServeDay> ServeDay::forDate(NSDate now) {
    auto day = std::make_shared<ServeDay>();
    day->zone_ = NSTimeZone::defaultTimeZone()->name();
    auto calendar = NSCalendar::calendarWithIdentifier(NSCalendarIdentifierGregorian);
    calendar->setTimeZone(NSTimeZone::defaultTimeZone());
    NSDateFormatter formatter;
    formatter.setLocale(NSLocale::localeWithLocaleIdentifier("en_US_POSIX"));
    formatter.setTimeZone(NSTimeZone::defaultTimeZone());
    formatter.setDateFormat("yyyy-MM-dd");

    day->midnight_ = calendar->startOfDayForDate(now);
    day->texts_.reserve(2 * kRange + 1);
    day->midnights_.reserve(2 * kRange + 1);
    day->offsets_.reserve(2 * kRange + 1);
    for (int offset = -kRange; offset <= kRange; ++offset) {
        // Noon of the day, so that a daylight-saving change never moves the date.
        const NSDate noon = calendar
                                ->dateByAddingUnit_value_toDate_options(
                                    NSCalendarUnitDay, offset, day->midnight_.dateByAddingTimeInterval(12 * 3600))
                                .value_or(day->midnight_);
        // Asking the calendar for each midnight, not adding 24 hours, keeps it right across clock
        // changes, when a day lasts 23 or 25 hours.
        day->midnights_.push_back(calendar->startOfDayForDate(noon));
        day->texts_.push_back(formatter.stringFromDate(noon));
        day->offsets_.emplace(day->texts_.back(), offset);
    }
    day->nextMidnight_ = day->midnights_[kRange + 1];
    return day;
}

std::shared_ptr<const ServeDay> ServeDay::current() {
    static std::mutex mutex;
    // Allocated and never freed, so it stays usable while other statics are destroyed at exit.
    static auto& shared = *new std::shared_ptr<const ServeDay>();
    const NSDate now = NSDate::date();
    std::lock_guard lock(mutex);
    // Rebuilt for a new day, or when the time zone setting changed.
    if (!shared || !shared->contains(now) || shared->zone_ != NSTimeZone::defaultTimeZone()->name())
        shared = forDate(now);
    return shared;
}

const std::string& ServeDay::text(int offset) const {
    // The tables start at -kRange, so today is at index 800, and an offset of -900 is clamped to
    // index 0.
    return texts_[static_cast<size_t>(std::clamp(offset, -kRange, kRange) + kRange)];
}

NSDate ServeDay::midnightOf(int offset) const {
    return midnights_[static_cast<size_t>(std::clamp(offset, -kRange, kRange) + kRange)];
}

std::optional<int> ServeDay::offsetOf(std::string_view text) const {
    auto it = offsets_.find(std::string(text));
    if (it == offsets_.end()) return std::nullopt;
    return it->second;
}
