#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>

#include "Foundation/NSDate.h"

class NSCalendar;
class NSTimeZone;

// Calendar units, with the platform's bit values; combine them with | for a unit mask.
using NSCalendarUnit = uint64_t;
inline constexpr NSCalendarUnit NSCalendarUnitEra = 1u << 1;
inline constexpr NSCalendarUnit NSCalendarUnitYear = 1u << 2;
inline constexpr NSCalendarUnit NSCalendarUnitMonth = 1u << 3;
inline constexpr NSCalendarUnit NSCalendarUnitDay = 1u << 4;
inline constexpr NSCalendarUnit NSCalendarUnitHour = 1u << 5;
inline constexpr NSCalendarUnit NSCalendarUnitMinute = 1u << 6;
inline constexpr NSCalendarUnit NSCalendarUnitSecond = 1u << 7;
inline constexpr NSCalendarUnit NSCalendarUnitWeekday = 1u << 9;
inline constexpr NSCalendarUnit NSCalendarUnitWeekdayOrdinal = 1u << 10;
inline constexpr NSCalendarUnit NSCalendarUnitQuarter = 1u << 11;
inline constexpr NSCalendarUnit NSCalendarUnitWeekOfMonth = 1u << 12;
inline constexpr NSCalendarUnit NSCalendarUnitWeekOfYear = 1u << 13;
inline constexpr NSCalendarUnit NSCalendarUnitYearForWeekOfYear = 1u << 14;
inline constexpr NSCalendarUnit NSCalendarUnitNanosecond = 1u << 15;
inline constexpr NSCalendarUnit NSCalendarUnitCalendar = 1u << 20;
inline constexpr NSCalendarUnit NSCalendarUnitTimeZone = 1u << 21;

// The value of a field that is not set.
inline constexpr int64_t NSDateComponentUndefined = std::numeric_limits<int64_t>::max();

// Date components: a date's fields in some calendar (year, month, day, ...), or amounts of
// each unit for date arithmetic. Unset fields hold NSDateComponentUndefined. A plain value.
class NSDateComponents {
public:
    NSDateComponents() = default;

    int64_t era() const { return era_; }
    int64_t year() const { return year_; }
    int64_t month() const { return month_; }
    int64_t day() const { return day_; }
    int64_t hour() const { return hour_; }
    int64_t minute() const { return minute_; }
    int64_t second() const { return second_; }
    int64_t nanosecond() const { return nanosecond_; }
    // 1 = Sunday .. 7 = Saturday.
    int64_t weekday() const { return weekday_; }
    // Which occurrence of the weekday in the month (the 2nd Tuesday has 2).
    int64_t weekdayOrdinal() const { return weekdayOrdinal_; }
    int64_t quarter() const { return quarter_; }
    int64_t weekOfMonth() const { return weekOfMonth_; }
    int64_t weekOfYear() const { return weekOfYear_; }
    int64_t yearForWeekOfYear() const { return yearForWeekOfYear_; }
    bool isLeapMonth() const { return leapMonth_; }

    void setEra(int64_t v) { era_ = v; }
    void setYear(int64_t v) { year_ = v; }
    void setMonth(int64_t v) { month_ = v; }
    void setDay(int64_t v) { day_ = v; }
    void setHour(int64_t v) { hour_ = v; }
    void setMinute(int64_t v) { minute_ = v; }
    void setSecond(int64_t v) { second_ = v; }
    void setNanosecond(int64_t v) { nanosecond_ = v; }
    void setWeekday(int64_t v) { weekday_ = v; }
    void setWeekdayOrdinal(int64_t v) { weekdayOrdinal_ = v; }
    void setQuarter(int64_t v) { quarter_ = v; }
    void setWeekOfMonth(int64_t v) { weekOfMonth_ = v; }
    void setWeekOfYear(int64_t v) { weekOfYear_ = v; }
    void setYearForWeekOfYear(int64_t v) { yearForWeekOfYear_ = v; }
    void setLeapMonth(bool v) { leapMonth_ = v; }

    // One field by its unit; NSDateComponentUndefined for a unit that is not a field.
    int64_t valueForComponent(NSCalendarUnit unit) const;
    void setValue_forComponent(int64_t value, NSCalendarUnit unit);

    // The calendar and zone the components belong to (set by components:fromDate: when asked
    // for with NSCalendarUnitCalendar / NSCalendarUnitTimeZone). date() needs the calendar.
    const std::shared_ptr<NSCalendar>& calendar() const { return calendar_; }
    void setCalendar(std::shared_ptr<NSCalendar> calendar) { calendar_ = std::move(calendar); }
    const std::shared_ptr<NSTimeZone>& timeZone() const { return timeZone_; }
    void setTimeZone(std::shared_ptr<NSTimeZone> zone) { timeZone_ = std::move(zone); }
    std::optional<NSDate> date() const;

    bool operator==(const NSDateComponents& other) const;

private:
    int64_t* field(NSCalendarUnit unit);

    int64_t era_ = NSDateComponentUndefined;
    int64_t year_ = NSDateComponentUndefined;
    int64_t month_ = NSDateComponentUndefined;
    int64_t day_ = NSDateComponentUndefined;
    int64_t hour_ = NSDateComponentUndefined;
    int64_t minute_ = NSDateComponentUndefined;
    int64_t second_ = NSDateComponentUndefined;
    int64_t nanosecond_ = NSDateComponentUndefined;
    int64_t weekday_ = NSDateComponentUndefined;
    int64_t weekdayOrdinal_ = NSDateComponentUndefined;
    int64_t quarter_ = NSDateComponentUndefined;
    int64_t weekOfMonth_ = NSDateComponentUndefined;
    int64_t weekOfYear_ = NSDateComponentUndefined;
    int64_t yearForWeekOfYear_ = NSDateComponentUndefined;
    bool leapMonth_ = false;
    std::shared_ptr<NSCalendar> calendar_;
    std::shared_ptr<NSTimeZone> timeZone_;
};
