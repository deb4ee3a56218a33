/*
 * Checks Gregorian calendar arithmetic, largely through tables of cases: dates are written in UTC,
 * handed to a calendar set to a zone and locale, and the answer is compared with expected
 * components or UTC dates. Many cases sit where wall time and elapsed time part, such as daylight
 * saving changes and missing midnights, or where months and weeks have uneven edges. Weekdays
 * count from 1 for Sunday, and a component that was not set or asked for holds
 * NSDateComponentUndefined rather than zero. The tests that change the clock or the default zone
 * and locale hold a SettingsGuard while they do so.
 */
#include <gtest/gtest.h>

#include "DateTestSupport.h"
#include "Foundation/NSCalendar.h"
#include "Foundation/NSDateComponents.h"

using namespace date_tests;

namespace {

// The locale matters even where no text is produced, because it decides the first weekday and the
// minimum days in week 1. The en_US default therefore gives weeks that start on Sunday, which the
// expected week numbers rely on. The identifier must be a supported one, since the result is used
// without a null check.
std::shared_ptr<NSCalendar> calendarIn(const char* zoneName, const char* localeName = "en_US") {
    auto calendar = NSCalendar::calendarWithIdentifier(NSCalendarIdentifierGregorian);
    calendar->setLocale(locale(localeName));
    calendar->setTimeZone(zone(zoneName));
    return calendar;
}

// An hour or minute left out stays undefined instead of becoming 0, so the date cases also cover
// how missing time fields are filled in: 4 July 2016 with no hour in New York gives 04:00 UTC,
// which is local midnight.
NSDateComponents ymd(int64_t year, int64_t month, int64_t day, int64_t hour = NSDateComponentUndefined,
                     int64_t minute = NSDateComponentUndefined) {
    NSDateComponents c;
    c.setYear(year);
    c.setMonth(month);
    c.setDay(day);
    c.setHour(hour);
    c.setMinute(minute);
    return c;
}

// The calendar and time zone units are left out on purpose of this mask; a test that needs
// components able to make their own date adds them.
constexpr NSCalendarUnit kAllUnits = NSCalendarUnitEra | NSCalendarUnitYear | NSCalendarUnitMonth | NSCalendarUnitDay |
                                     NSCalendarUnitHour | NSCalendarUnitMinute | NSCalendarUnitSecond |
                                     NSCalendarUnitWeekday | NSCalendarUnitWeekdayOrdinal | NSCalendarUnitQuarter |
                                     NSCalendarUnitWeekOfMonth | NSCalendarUnitWeekOfYear |
                                     NSCalendarUnitYearForWeekOfYear | NSCalendarUnitNanosecond;

}  // namespace

TEST(NSCalendar, ComponentsOfDatesInTheirZone) {
    struct Case {
        const char* zone;
        NSDate date;
        // The weekday ordinal counts how often that weekday has come round in the month, (day - 1)
        // / 7 + 1: day 15 gives 3 and day 31 gives 5. It differs from the week of the month, which
        // depends on the first weekday. The year for the week of year can differ from the calendar
        // year at either end of December.
        int64_t year, month, day, hour, minute, weekday, weekdayOrdinal, weekOfYear, yearForWeekOfYear, quarter;
    };
    const Case cases[] = {
        // Wednesday 15 June 2016, the third Wednesday of the month.
        {"America/New_York", utc(2016, 6, 15, 23, 30), 2016, 6, 15, 19, 30, 4, 3, 25, 2016, 2},
        // The same moment is already Thursday in Berlin.
        {"Europe/Berlin", utc(2016, 6, 15, 23, 30), 2016, 6, 16, 1, 30, 5, 3, 25, 2016, 2},
        // New Year's Eve in New York, New Year's Day in UTC; US week 1 of 2017 starts on 1 January.
        {"America/New_York", utc(2017, 1, 1, 4), 2016, 12, 31, 23, 0, 7, 5, 53, 2016, 4},
        {"GMT", utc(2017, 1, 1, 4), 2017, 1, 1, 4, 0, 1, 1, 1, 2017, 1},
        // Week of year belongs to the next year at the end of December.
        {"GMT", utc(2019, 12, 30, 12), 2019, 12, 30, 12, 0, 2, 5, 1, 2020, 4},
        {"GMT", utc(1850, 3, 1), 1850, 3, 1, 0, 0, 6, 1, 9, 1850, 1},
    };
    // The dates fall on whole seconds in the common era, so era, second and nanosecond are the
    // same for every row and are checked as constants. The 1850 row lies before 1970, where a
    // division that rounds toward zero would give a wrong day or time for negative intervals.
    for (const auto& c : cases) {
        auto calendar = calendarIn(c.zone);
        const NSDateComponents comps = calendar->components_fromDate(kAllUnits, c.date);
        const std::string label = std::string(c.zone) + " " + std::to_string(c.year) + "-" + std::to_string(c.month);
        EXPECT_EQ(comps.era(), 1) << label;
        EXPECT_EQ(comps.year(), c.year) << label;
        EXPECT_EQ(comps.month(), c.month) << label;
        EXPECT_EQ(comps.day(), c.day) << label;
        EXPECT_EQ(comps.hour(), c.hour) << label;
        EXPECT_EQ(comps.minute(), c.minute) << label;
        EXPECT_EQ(comps.second(), 0) << label;
        EXPECT_EQ(comps.nanosecond(), 0) << label;
        EXPECT_EQ(comps.weekday(), c.weekday) << label;
        EXPECT_EQ(comps.weekdayOrdinal(), c.weekdayOrdinal) << label;
        EXPECT_EQ(comps.weekOfYear(), c.weekOfYear) << label;
        EXPECT_EQ(comps.yearForWeekOfYear(), c.yearForWeekOfYear) << label;
        EXPECT_EQ(comps.quarter(), c.quarter) << label;
    }
}

TEST(NSCalendar, UnitsNotAskedForStayUndefined) {
    auto calendar = calendarIn("GMT");
    // Year and day are asked for without the month between them, so a gap in the units must not
    // shift or fill in the others.
    const auto comps = calendar->components_fromDate(NSCalendarUnitYear | NSCalendarUnitDay, utc(2016, 6, 15, 12));
    EXPECT_EQ(comps.year(), 2016);
    EXPECT_EQ(comps.day(), 15);
    EXPECT_EQ(comps.month(), NSDateComponentUndefined);
    EXPECT_EQ(comps.hour(), NSDateComponentUndefined);
    EXPECT_EQ(comps.weekday(), NSDateComponentUndefined);
    EXPECT_FALSE(comps.calendar());
    EXPECT_EQ(calendar->component_fromDate(NSCalendarUnitWeekday, utc(2016, 6, 15)), 4);
    // A quarter of a second is exact in binary, so the nanoseconds can be compared for equality
    // without a tolerance.
    const auto fraction = calendar->components_fromDate(NSCalendarUnitSecond | NSCalendarUnitNanosecond,
                                                        utc(2016, 6, 15, 0, 0, 7).dateByAddingTimeInterval(0.25));
    EXPECT_EQ(fraction.second(), 7);
    EXPECT_EQ(fraction.nanosecond(), 250'000'000);
}

TEST(NSCalendar, DatesFromComponents) {
    struct Case {
        const char* zone;
        NSDateComponents components;
        // Empty means that the components must yield no date at all.
        std::optional<NSDate> expected;
    };
    // No day is set, so the weekday and its ordinal have to pick it: the first Tuesday of June
    // 2016 is the 7th, the second the 14th.
    NSDateComponents secondTuesday;
    secondTuesday.setYear(2016);
    secondTuesday.setMonth(6);
    secondTuesday.setWeekday(3);
    secondTuesday.setWeekdayOrdinal(2);
    // The year here is the year of the week, not the calendar year. 1 January 2020 is a Wednesday
    // in week 1, so the Monday of that week falls in the year before, on 30 December 2019.
    NSDateComponents isoWeek;
    isoWeek.setYearForWeekOfYear(2020);
    isoWeek.setWeekOfYear(1);
    isoWeek.setWeekday(2);
    NSDateComponents tooLarge = ymd(2016, 1, 1);
    // 2^40 days is about three billion years. The answer must be no date, not one that has wrapped
    // round to something plausible.
    tooLarge.setDay(int64_t{1} << 40);
    const Case cases[] = {
        {"America/New_York", ymd(2016, 7, 4), utc(2016, 7, 4, 4)},
        {"America/New_York", ymd(2016, 1, 4, 19, 30), utc(2016, 1, 5, 0, 30)},
        // Out-of-range fields carry over.
        {"GMT", ymd(2016, 1, 32), utc(2016, 2, 1)},
        {"GMT", ymd(2016, 13, 1), utc(2017, 1, 1)},
        {"GMT", ymd(2016, 3, 0), utc(2016, 2, 29)},
        {"GMT", ymd(2016, 6, 15, 24), utc(2016, 6, 16)},
        // 02:30 does not exist on the spring-forward day: moved forward by the gap.
        {"America/New_York", ymd(2016, 3, 13, 2, 30), utc(2016, 3, 13, 7, 30)},
        // 01:30 happens twice on the autumn day: the first one (EDT).
        {"America/New_York", ymd(2016, 11, 6, 1, 30), utc(2016, 11, 6, 5, 30)},
        {"GMT", secondTuesday, utc(2016, 6, 14)},
        {"GMT", isoWeek, utc(2019, 12, 30)},
        {"GMT", tooLarge, std::nullopt},
    };
    for (const auto& c : cases) {
        auto calendar = calendarIn(c.zone);
        if (&c.components == &isoWeek) {
            calendar->setFirstWeekday(2);
            calendar->setMinimumDaysInFirstWeek(4);
        }
        const auto date = calendar->dateFromComponents(c.components);
        // Both sides are optionals, so a missing date matches only an expected missing date. The
        // -1 is printed in place of a date when there is none.
        EXPECT_EQ(date, c.expected) << c.zone << " " << (date ? date->timeIntervalSince1970() : -1);
    }
    // Components that carry their calendar make their own date.
    auto calendar = calendarIn("Europe/Berlin");
    // The mask yields overlapping fields, such as month and day beside week and weekday. Turning
    // them back into a date must give the same moment, so the redundant fields may not pull
    // against each other.
    auto comps = calendar->components_fromDate(kAllUnits | NSCalendarUnitCalendar | NSCalendarUnitTimeZone,
                                               utc(2016, 6, 15, 10, 20, 30));
    ASSERT_TRUE(comps.calendar());
    EXPECT_EQ(comps.timeZone()->name(), "Europe/Berlin");
    EXPECT_EQ(comps.date(), utc(2016, 6, 15, 10, 20, 30));
    // Without a calendar there is nothing to interpret the fields with, so no date comes back.
    EXPECT_FALSE(NSDateComponents().date());
}

TEST(NSCalendar, AddingAcrossMonthEndsAndDaylightSavingTime) {
    struct Case {
        const char* zone;
        NSDate start;
        NSCalendarUnit unit;
        int64_t amount;
        NSDate expected;
    };
    // A day that the target month lacks is clamped to that month's last day instead of spilling
    // over: 31 January plus a month is 29 February in 2016 and 28 February in 2015. The last row
    // adds 3,153,600,000 seconds, more than a signed 32-bit integer holds; it ends 24 days short
    // of 15 June 2116 because 24 leap days lie between.
    const Case cases[] = {
        {"GMT", utc(2016, 1, 31), NSCalendarUnitMonth, 1, utc(2016, 2, 29)},
        {"GMT", utc(2015, 1, 31), NSCalendarUnitMonth, 1, utc(2015, 2, 28)},
        {"GMT", utc(2016, 3, 31), NSCalendarUnitMonth, -1, utc(2016, 2, 29)},
        {"GMT", utc(2016, 2, 29), NSCalendarUnitYear, 1, utc(2017, 2, 28)},
        {"GMT", utc(2016, 12, 31), NSCalendarUnitDay, 1, utc(2017, 1, 1)},
        {"GMT", utc(2016, 6, 15), NSCalendarUnitWeekOfYear, -2, utc(2016, 6, 1)},
        // A calendar day keeps the wall time across the spring change (23 hours pass)...
        {"America/New_York", utc(2016, 3, 12, 17), NSCalendarUnitDay, 1, utc(2016, 3, 13, 16)},
        // ...while hours are elapsed time.
        {"America/New_York", utc(2016, 3, 12, 17), NSCalendarUnitHour, 24, utc(2016, 3, 13, 17)},
        {"Europe/Berlin", utc(2016, 10, 29, 10), NSCalendarUnitDay, 1, utc(2016, 10, 30, 11)},
        {"Europe/Berlin", utc(2016, 10, 29, 10), NSCalendarUnitMinute, 24 * 60, utc(2016, 10, 30, 10)},
        {"GMT", utc(2016, 6, 15), NSCalendarUnitSecond, 100LL * 365 * 86400, utc(2116, 5, 22)},
    };
    for (const auto& c : cases) {
        auto calendar = calendarIn(c.zone);
        // With no options given, a step past the end of a month or year carries into the next one.
        const auto result = calendar->dateByAddingUnit_value_toDate_options(c.unit, c.amount, c.start);
        EXPECT_EQ(result, c.expected) << c.zone << " unit " << c.unit << " got "
                                      << (result ? result->timeIntervalSince1970() : -1);
    }
    // Components are added largest first: 31 January + 1 month + 1 day is 1 March.
    NSDateComponents monthAndDay;
    monthAndDay.setMonth(1);
    monthAndDay.setDay(1);
    // The month step lands on 29 February, clamped from 31, and the day step then moves on to 1
    // March.
    EXPECT_EQ(calendarIn("GMT")->dateByAddingComponents_toDate_options(monthAndDay, utc(2016, 1, 31)), utc(2016, 3, 1));
    // Wrapping keeps the larger units.
    EXPECT_EQ(calendarIn("GMT")->dateByAddingUnit_value_toDate_options(NSCalendarUnitDay, 1, utc(2016, 1, 31),
                                                                       NSCalendarWrapComponents),
              utc(2016, 1, 1));
    // Sub-millisecond parts survive calendar arithmetic.
    const auto precise = calendarIn("GMT")->dateByAddingUnit_value_toDate_options(
        NSCalendarUnitDay, 1, utc(2016, 1, 1).dateByAddingTimeInterval(0.0000125));
    // The result is an optional that the next check dereferences, so the test has to stop here if
    // it is empty.
    ASSERT_TRUE(precise);
    EXPECT_NEAR(precise->timeIntervalSinceDate(utc(2016, 1, 2)), 0.0000125, 6e-8);  // one ulp of a 2016 date
}

TEST(NSCalendar, DifferencesBetweenDates) {
    struct Case {
        const char* zone;
        NSCalendarUnit units;
        NSDate from, to;
        // Fields for units that a row does not ask for are expected to be undefined, so the checks
        // also catch a difference that leaks into another unit.
        int64_t years, months, days, hours, minutes, seconds;
    };
    constexpr auto U = NSDateComponentUndefined;
    const NSCalendarUnit ymdhms = NSCalendarUnitYear | NSCalendarUnitMonth | NSCalendarUnitDay | NSCalendarUnitHour |
                                  NSCalendarUnitMinute | NSCalendarUnitSecond;
    // The units asked for are used up from the largest down. From 29 February 2012 to 28 February
    // 2016, four years would overshoot, so three are taken, landing on 28 February 2015, and 365
    // days remain. What is left below the smallest unit is cut toward zero: 90 minutes 59 seconds
    // gives 90, and minus 1 minute 30 seconds gives -1, not -2.
    const Case cases[] = {
        {"GMT", ymdhms, utc(2016, 1, 31), utc(2016, 3, 1, 1, 2, 3), 0, 1, 1, 1, 2, 3},
        {"GMT", ymdhms, utc(2016, 3, 1, 1, 2, 3), utc(2016, 1, 31), 0, -1, -1, -1, -2, -3},
        {"GMT", NSCalendarUnitMinute, utc(2016, 6, 15, 10), utc(2016, 6, 15, 11, 30, 59), U, U, U, U, 90, U},
        {"GMT", NSCalendarUnitMinute, utc(2016, 6, 15, 10), utc(2016, 6, 15, 9, 58, 30), U, U, U, U, -1, U},
        // 23 hours make a calendar day across the spring change.
        {"America/New_York", NSCalendarUnitDay, utc(2016, 3, 12, 17), utc(2016, 3, 13, 16), U, U, 1, U, U, U},
        {"GMT", NSCalendarUnitDay, utc(2016, 3, 12, 17), utc(2016, 3, 13, 16), U, U, 0, U, U, U},
        {"GMT", NSCalendarUnitYear | NSCalendarUnitDay, utc(2012, 2, 29), utc(2016, 2, 28), 3, U, 365, U, U, U},
        // More seconds than 32 bits hold.
        {"GMT", NSCalendarUnitSecond, utc(1900, 1, 1), utc(2016, 1, 1), U, U, U, U, U, 3660595200},
    };
    for (const auto& c : cases) {
        const auto d = calendarIn(c.zone)->components_fromDate_toDate_options(c.units, c.from, c.to);
        EXPECT_EQ(d.year(), c.years);
        EXPECT_EQ(d.month(), c.months);
        EXPECT_EQ(d.day(), c.days);
        EXPECT_EQ(d.hour(), c.hours);
        EXPECT_EQ(d.minute(), c.minutes);
        EXPECT_EQ(d.second(), c.seconds);
    }
}

TEST(NSCalendar, StartOfDayIncludingMidnightsThatDoNotExist) {
    struct Case {
        const char* zone;
        NSDate date;
        NSDate start;
        // The length is elapsed time up to the next day's start, so it shows whether both ends
        // were found with the right offset. In New York on 13 March 2016 the day runs from 05:00
        // UTC to 04:00 UTC, which is 23 hours.
        NSTimeInterval length;
    };
    const Case cases[] = {
        {"America/New_York", utc(2016, 6, 15, 23, 30), utc(2016, 6, 15, 4), 86400},
        {"America/New_York", utc(2016, 3, 13, 20), utc(2016, 3, 13, 5), 23 * 3600},
        {"America/New_York", utc(2016, 11, 6, 20), utc(2016, 11, 6, 4), 25 * 3600},
        // Clocks went from 00:00 to 01:00 (-03 to -02): the day starts at 01:00.
        {"America/Sao_Paulo", utc(2018, 11, 4, 15), utc(2018, 11, 4, 3), 23 * 3600},
        // Beirut jumps from 00:00 to 01:00 on the last Sunday of March.
        {"Asia/Beirut", utc(2019, 3, 31, 12), utc(2019, 3, 30, 22), 23 * 3600},
        {"GMT", utc(2016, 2, 29, 23, 59, 59), utc(2016, 2, 29), 86400},
    };
    for (const auto& c : cases) {
        auto calendar = calendarIn(c.zone);
        EXPECT_EQ(calendar->startOfDayForDate(c.date), c.start) << c.zone;
        // The range of the day must agree with startOfDayForDate on where the day begins,
        // including days without a midnight.
        const auto day = calendar->rangeOfUnit_forDate(NSCalendarUnitDay, c.date);
        ASSERT_TRUE(day);
        EXPECT_EQ(day->start, c.start) << c.zone;
        EXPECT_EQ(day->duration, c.length) << c.zone;
    }
    auto saoPaulo = calendarIn("America/Sao_Paulo");
    // Midnight is missing on this day, so asking for 00:00:00 gives the first moment that exists,
    // 01:00 local time or 03:00 UTC.
    EXPECT_EQ(saoPaulo->dateBySettingHour_minute_second_ofDate_options(0, 0, 0, utc(2018, 11, 4, 15)), utc(2018, 11, 4, 3));
    // The time set is a wall time, not an offset from the start of the day. 18:45 at -02 is 20:45
    // UTC, whereas adding 18 hours 45 minutes to the day's start at 03:00 UTC would give 21:45.
    EXPECT_EQ(saoPaulo->dateBySettingHour_minute_second_ofDate_options(18, 45, 0, utc(2018, 11, 4, 15)),
              utc(2018, 11, 4, 20, 45));
    // Hour 24 is refused here, unlike in dateFromComponents, where it carries over to the next
    // day.
    EXPECT_FALSE(saoPaulo->dateBySettingHour_minute_second_ofDate_options(24, 0, 0, utc(2018, 11, 4, 15)));
}

TEST(NSCalendar, TodayYesterdayTomorrowFollowTheClock) {
    SettingsGuard guard;
    setNow(utc(2016, 6, 15, 3));  // 23:00 on 14 June in New York
    auto calendar = calendarIn("America/New_York");
    // Today in New York runs from 04:00 UTC on the 14th up to, but not including, 04:00 UTC on the
    // 15th. The three checks take its first moment, its last second and the first moment of
    // tomorrow.
    EXPECT_TRUE(calendar->isDateInToday(utc(2016, 6, 14, 4)));
    EXPECT_TRUE(calendar->isDateInToday(utc(2016, 6, 15, 3, 59, 59)));
    EXPECT_FALSE(calendar->isDateInToday(utc(2016, 6, 15, 4)));
    EXPECT_TRUE(calendar->isDateInTomorrow(utc(2016, 6, 15, 4)));
    // 03:00 UTC on the 14th is still 23:00 on the 13th in New York.
    EXPECT_TRUE(calendar->isDateInYesterday(utc(2016, 6, 14, 3)));
    // The clock has not moved, but in GMT it already reads the 15th, so today depends on the
    // calendar's zone.
    EXPECT_TRUE(calendarIn("GMT")->isDateInToday(utc(2016, 6, 15, 23)));
    // The UTC dates differ, yet both moments fall on 15 June in New York, at 00:00 and 23:00.
    EXPECT_TRUE(calendar->isDate_inSameDayAsDate(utc(2016, 6, 15, 4), utc(2016, 6, 16, 3)));
    // 18 June 2016 is a Saturday and the 17th a Friday.
    EXPECT_TRUE(calendar->isDateInWeekend(utc(2016, 6, 18, 12)));
    EXPECT_FALSE(calendar->isDateInWeekend(utc(2016, 6, 17, 12)));
}

TEST(NSCalendar, RangesAndOrdinalities) {
    auto calendar = calendarIn("GMT");
    using R = NSCalendar::UnitRange;
    // A range holds the first value and the number of values, not the last value: hours are {0,
    // 24}, ending at 23. Ordinality counts from 1 even where the values start at 0, so hour 13 is
    // the 14th of its day and minute 5 the 6th of its hour. An empty optional means that the pair
    // of units has no answer, as for a year within a day.
    struct Case {
        NSCalendarUnit smaller, larger;
        NSDate date;
        std::optional<R> range;
        std::optional<int64_t> ordinality;
    };
    // The February rows cover the century rule: 1900 is no leap year, 2000 is one. July 2016
    // starts on a Friday and its 31st is a Sunday, so it touches six Sunday-first weeks, and the
    // 15th lies in the third.
    const Case cases[] = {
        {NSCalendarUnitDay, NSCalendarUnitMonth, utc(2016, 2, 10), R{1, 29}, 10},
        {NSCalendarUnitDay, NSCalendarUnitMonth, utc(2015, 2, 10), R{1, 28}, 10},
        {NSCalendarUnitDay, NSCalendarUnitMonth, utc(1900, 2, 10), R{1, 28}, 10},
        {NSCalendarUnitDay, NSCalendarUnitMonth, utc(2000, 2, 10), R{1, 29}, 10},
        {NSCalendarUnitDay, NSCalendarUnitYear, utc(2016, 12, 31), R{1, 366}, 366},
        {NSCalendarUnitMonth, NSCalendarUnitYear, utc(2016, 8, 1), R{1, 12}, 8},
        {NSCalendarUnitHour, NSCalendarUnitDay, utc(2016, 8, 1, 13), R{0, 24}, 14},
        {NSCalendarUnitMinute, NSCalendarUnitHour, utc(2016, 8, 1, 13, 5), R{0, 60}, 6},
        // 15 June 2016 is a Wednesday: the 4th day of a Sunday-first week.
        {NSCalendarUnitWeekday, NSCalendarUnitWeekOfMonth, utc(2016, 6, 15), R{1, 7}, 4},
        {NSCalendarUnitWeekday, NSCalendarUnitMonth, utc(2016, 6, 15), std::nullopt, 3},
        {NSCalendarUnitWeekOfMonth, NSCalendarUnitMonth, utc(2016, 7, 15), R{1, 6}, 3},
        {NSCalendarUnitYear, NSCalendarUnitDay, utc(2016, 7, 15), std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(calendar->rangeOfUnit_inUnit_forDate(c.smaller, c.larger, c.date), c.range)
            << c.smaller << " in " << c.larger;
        EXPECT_EQ(calendar->ordinalityOfUnit_inUnit_forDate(c.smaller, c.larger, c.date), c.ordinality)
            << c.smaller << " in " << c.larger;
    }
    // The calendar is shared by the rows above, which expect Sunday-first weeks, so this change
    // has to come after them. Counted from Monday, the same Wednesday is the third day of the week
    // instead of the fourth.
    calendar->setFirstWeekday(2);
    EXPECT_EQ(calendar->ordinalityOfUnit_inUnit_forDate(NSCalendarUnitWeekday, NSCalendarUnitWeekOfYear, utc(2016, 6, 15)), 3);
}

TEST(NSCalendar, WeeksFollowTheFirstWeekday) {
    EXPECT_EQ(calendarIn("GMT", "en_US")->firstWeekday(), 1);
    EXPECT_EQ(calendarIn("GMT", "de_DE")->firstWeekday(), 2);
    EXPECT_EQ(calendarIn("GMT", "de_DE")->minimumDaysInFirstWeek(), 4);
    EXPECT_EQ(NSCalendar::calendarWithIdentifier(NSCalendarIdentifierISO8601)->firstWeekday(), 2);
    // An identifier that is not supported gives a null calendar, not a Gregorian one in its place.
    EXPECT_FALSE(NSCalendar::calendarWithIdentifier("hebrew"));

    // Sunday 19 June 2016.
    const NSDate sunday = utc(2016, 6, 19, 15);
    auto us = calendarIn("America/New_York", "en_US");
    auto week = us->rangeOfUnit_forDate(NSCalendarUnitWeekOfYear, sunday);
    ASSERT_TRUE(week);
    // The Sunday opens its own week in the US calendar, so the start is that day's midnight, 04:00
    // UTC.
    EXPECT_EQ(week->start, utc(2016, 6, 19, 4));
    EXPECT_EQ(week->duration, 7 * 86400);
    auto german = calendarIn("Europe/Berlin", "de_DE");
    week = german->rangeOfUnit_forDate(NSCalendarUnitWeekOfYear, sunday);
    ASSERT_TRUE(week);
    // With weeks that start on Monday, the same Sunday is the last day of its week. The start is
    // Monday 13 June at 00:00 in Berlin, which is 22:00 UTC the evening before.
    EXPECT_EQ(week->start, utc(2016, 6, 12, 22));
    // A week holding the autumn change is an hour longer.
    week = german->rangeOfUnit_forDate(NSCalendarUnitWeekOfYear, utc(2016, 10, 30, 12));
    ASSERT_TRUE(week);
    EXPECT_EQ(week->duration, 7 * 86400 + 3600);
    auto month = us->rangeOfUnit_forDate(NSCalendarUnitMonth, sunday);
    ASSERT_TRUE(month);
    EXPECT_EQ(month->start, utc(2016, 6, 1, 4));
    EXPECT_EQ(month->duration, 30 * 86400);
}

TEST(NSCalendar, CompareToGranularity) {
    auto calendar = calendarIn("America/New_York");
    struct Case {
        NSDate a, b;
        NSCalendarUnit unit;
        std::strong_ordering order;
    };
    // Dates are equal when they fall in the same local unit, however far apart they are, and a
    // small gap counts once it crosses a boundary. The first row spans nearly 24 hours within one
    // New York day, while the second spans one hour across midnight there.
    const Case cases[] = {
        {utc(2016, 6, 15, 4), utc(2016, 6, 16, 3, 59), NSCalendarUnitDay, std::strong_ordering::equal},
        {utc(2016, 6, 15, 3), utc(2016, 6, 15, 4), NSCalendarUnitDay, std::strong_ordering::less},
        {utc(2016, 6, 15, 5), utc(2016, 6, 15, 4), NSCalendarUnitHour, std::strong_ordering::greater},
        {utc(2016, 6, 1, 4), utc(2016, 6, 30, 4), NSCalendarUnitMonth, std::strong_ordering::equal},
        {utc(2016, 12, 31, 12), utc(2017, 1, 1, 12), NSCalendarUnitYear, std::strong_ordering::less},
        {utc(2016, 6, 15, 4, 0, 1), utc(2016, 6, 15, 4, 0, 2), NSCalendarUnitMinute, std::strong_ordering::equal},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(calendar->compareDate_toDate_toUnitGranularity(c.a, c.b, c.unit) == c.order) << c.unit;
}

TEST(NSCalendar, CurrentCalendarUsesTheSettings) {
    SettingsGuard guard;
    // The zone and locale are set before the calendar is asked for, so that it has to pick both
    // up.
    NSTimeZone::setDefaultTimeZone(zone("Europe/Berlin"));
    NSLocale::setCurrentLocaleIdentifier("fr_FR");
    auto calendar = NSCalendar::currentCalendar();
    EXPECT_EQ(calendar->calendarIdentifier(), "gregorian");
    EXPECT_EQ(calendar->timeZone()->name(), "Europe/Berlin");
    EXPECT_EQ(calendar->locale()->localeIdentifier(), "fr_FR");
    EXPECT_EQ(calendar->monthSymbols().front(), "janvier");
    // The list of weekday names starts with Sunday whatever the locale's first weekday is; French
    // weeks start on Monday.
    EXPECT_EQ(calendar->weekdaySymbols().front(), "dimanche");
    EXPECT_EQ(calendar->weekdaySymbols().size(), 7u);
    auto copy = calendar->copy();
    // Equality goes by content, since the copy is a separate object.
    EXPECT_TRUE(copy->isEqual(Value(calendar)));
    // Changing the copy must leave the original as it was. If the two shared their state, they
    // would still compare equal afterwards.
    copy->setTimeZone(zone("GMT"));
    EXPECT_FALSE(copy->isEqual(Value(calendar)));
}
