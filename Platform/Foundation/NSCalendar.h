#pragma once

#include <unicode/uversion.h>

#include <compare>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Foundation/NSDate.h"
#include "Foundation/NSDateComponents.h"
#include "Foundation/NSObject.h"

class NSLocale;
class NSTimeZone;
U_NAMESPACE_BEGIN
class Calendar;
U_NAMESPACE_END

inline constexpr const char* NSCalendarIdentifierGregorian = "gregorian";
inline constexpr const char* NSCalendarIdentifierISO8601 = "iso8601";

// Options of the arithmetic members.
using NSCalendarOptions = uint64_t;
// Adding wraps a field within its larger unit (31 January + 1 day with wrapping is 1 January).
inline constexpr NSCalendarOptions NSCalendarWrapComponents = 1u << 0;

// The Gregorian calendar (the ISO 8601 one is the same with ISO weeks), on ICU. Computes date
// fields in its time zone and does calendar arithmetic. Wall times that a DST change skips are
// moved forward by the gap (02:30 on a spring-forward day is 03:30); wall times it repeats mean
// their first occurrence.
//
// Unlike the platform's, an NSCalendar here is safe to use from several threads: each call holds
// the calendar's own lock.
class NSCalendar : public NSObject {
public:
    // A new calendar with the current locale and the default time zone.
    static std::shared_ptr<NSCalendar> currentCalendar();
    static std::shared_ptr<NSCalendar> autoupdatingCurrentCalendar() { return currentCalendar(); }
    // "gregorian" or "iso8601"; nullptr for other calendars.
    static std::shared_ptr<NSCalendar> calendarWithIdentifier(std::string_view identifier);
    std::shared_ptr<NSCalendar> copy() const;

    std::string calendarIdentifier() const;
    std::shared_ptr<NSTimeZone> timeZone() const;
    // nullptr sets the default time zone.
    void setTimeZone(std::shared_ptr<NSTimeZone> zone);
    std::shared_ptr<NSLocale> locale() const;
    // nullptr sets the current locale. Resets the first weekday and the minimum days of the
    // first week to the locale's.
    void setLocale(std::shared_ptr<NSLocale> locale);
    // 1 = Sunday .. 7 = Saturday.
    int64_t firstWeekday() const;
    void setFirstWeekday(int64_t weekday);
    int64_t minimumDaysInFirstWeek() const;
    void setMinimumDaysInFirstWeek(int64_t days);

    // The fields of a date in this calendar's zone; units not asked for stay undefined.
    NSDateComponents components_fromDate(NSCalendarUnit units, NSDate date) const;
    int64_t component_fromDate(NSCalendarUnit unit, NSDate date) const;
    // The difference between two dates in the units asked for, largest unit first; each
    // amount is truncated toward zero (negative when to is before from).
    NSDateComponents components_fromDate_toDate_options(NSCalendarUnit units, NSDate from, NSDate to,
                                                        NSCalendarOptions options = 0) const;
    // Fields that are out of range carry over (day 32 of January is 1 February). Unset fields take
    // their lowest value (year 1, January, day 1, midnight). nullopt when a field is too large.
    std::optional<NSDate> dateFromComponents(const NSDateComponents& components) const;
    std::optional<NSDate> dateByAddingComponents_toDate_options(const NSDateComponents& components, NSDate date,
                                                                NSCalendarOptions options = 0) const;
    std::optional<NSDate> dateByAddingUnit_value_toDate_options(NSCalendarUnit unit, int64_t value, NSDate date,
                                                                NSCalendarOptions options = 0) const;
    // The date's day at its first moment in this calendar's zone (01:00 on a day whose midnight a
    // DST change skips).
    NSDate startOfDayForDate(NSDate date) const;
    std::optional<NSDate> dateBySettingHour_minute_second_ofDate_options(int64_t hour, int64_t minute, int64_t second,
                                                                         NSDate date,
                                                                         NSCalendarOptions options = 0) const;

    bool isDateInToday(NSDate date) const;
    bool isDateInYesterday(NSDate date) const;
    bool isDateInTomorrow(NSDate date) const;
    bool isDateInWeekend(NSDate date) const;
    bool isDate_inSameDayAsDate(NSDate a, NSDate b) const;

    // The range of a smaller unit's values within a larger unit containing the date, e.g. days in a
    // month {1, 30}, hours in a day {0, 24}, months in a year {1, 12}; nullopt for pairs it cannot tell.
    struct UnitRange {
        int64_t location = 0;
        int64_t length = 0;
        bool operator==(const UnitRange&) const = default;
    };
    std::optional<UnitRange> rangeOfUnit_inUnit_forDate(NSCalendarUnit smaller, NSCalendarUnit larger,
                                                        NSDate date) const;
    // The start and length of the unit (day, week, month, year, hour...) containing the date.
    struct Interval {
        NSDate start;
        NSTimeInterval duration = 0;
    };
    std::optional<Interval> rangeOfUnit_forDate(NSCalendarUnit unit, NSDate date) const;
    // The 1-based position of the smaller unit within the larger (the 3rd day of the month,
    // the 2nd day of the week from firstWeekday); nullopt for pairs it cannot tell.
    std::optional<int64_t> ordinalityOfUnit_inUnit_forDate(NSCalendarUnit smaller, NSCalendarUnit larger,
                                                           NSDate date) const;
    // Ordered by the unit and every larger one (same day: equal, whatever the hours).
    std::strong_ordering compareDate_toDate_toUnitGranularity(NSDate a, NSDate b, NSCalendarUnit unit) const;
    bool isDate_equalToDate_toUnitGranularity(NSDate a, NSDate b, NSCalendarUnit unit) const {
        return compareDate_toDate_toUnitGranularity(a, b, unit) == std::strong_ordering::equal;
    }

    // Names in the calendar's locale; weekdays start with Sunday, months with January.
    std::vector<std::string> weekdaySymbols() const;
    std::vector<std::string> shortWeekdaySymbols() const;
    std::vector<std::string> veryShortWeekdaySymbols() const;
    std::vector<std::string> standaloneWeekdaySymbols() const;
    std::vector<std::string> monthSymbols() const;
    std::vector<std::string> shortMonthSymbols() const;
    std::vector<std::string> standaloneMonthSymbols() const;
    std::string AMSymbol() const;
    std::string PMSymbol() const;

    bool isEqual(const Value& other) const override;
    std::string description() const override;

    NSCalendar(std::string identifier, std::shared_ptr<NSLocale> locale, std::shared_ptr<NSTimeZone> zone);
    ~NSCalendar() override;

private:
    icu::Calendar& calendarAt(NSDate date) const;
    int32_t firstDay() const;
    std::optional<NSDate> midnight(int32_t year, int32_t month, int32_t day) const;
    void rebuild();

    mutable std::recursive_mutex mutex_;
    std::string identifier_;
    std::shared_ptr<NSLocale> locale_;
    std::shared_ptr<NSTimeZone> zone_;
    std::unique_ptr<icu::Calendar> calendar_;
};
