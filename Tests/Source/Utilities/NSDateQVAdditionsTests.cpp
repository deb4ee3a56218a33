/*
 * Checks the date helpers: calendar comparisons, boundaries, texts for dates and durations, HTTP
 * dates and the splitting of a duration into components. Most results depend on the current time,
 * locale and default time zone, which are global, so the fixture fixes all three before each test
 * and individual tests change locale or zone on top of that. Tests of localized texts also install
 * a temporary main bundle, so the wording does not depend on the machine. Expected dates are
 * written in UTC throughout, even where another zone is in force.
 */
#include <gtest/gtest.h>

#include <thread>

#include "LocalizedBundle.h"
#include "Platform/Foundation/DateTestSupport.h"
#include "Utilities/NSDate+QVAdditions.h"

using namespace NSDate_QVAdditions;
using date_tests::utc;

namespace {

// Fixed clock, locale and zone; put back afterwards.
class DateAdditionsTest : public ::testing::Test {
protected:
    // Runs after the members are built, so now already has its value and guard already exists when
    // the globals change.
    void SetUp() override {
        NSLocale::setCurrentLocaleIdentifier("en_US");
        NSTimeZone::setDefaultTimeZone(date_tests::zone("UTC"));
        date_tests::setNow(now);
    }

    // Saturday 12 December 2026, noon UTC; its week (en_US) runs from Sunday 6 to Saturday 12.
    const NSDate now = utc(2026, 12, 12, 12, 0, 0);
    // As a member it is destroyed only after the test body has ended, including any
    // LocalizedBundle inside it that sets the locale on its own way out.
    date_tests::SettingsGuard guard;
};

TEST_F(DateAdditionsTest, DayWeekAndYearComparisons) {
    // 31 December 2026 and 1 January 2027 are a Thursday and a Friday of one calendar week, yet
    // they count as different weeks because the year differs too. The last row has the same day
    // and month and differs by the year alone.
    const struct {
        const char* what;
        NSDate a, b;
        bool day, week, year;
    } cases[] = {
        {"same day", utc(2026, 12, 12, 0, 0, 0), utc(2026, 12, 12, 23, 59, 59), true, true, true},
        {"next day, next week", utc(2026, 12, 12), utc(2026, 12, 13), false, false, true},
        {"Sunday and Saturday", utc(2026, 12, 6), utc(2026, 12, 12), false, true, true},
        {"one calendar week across the year", utc(2026, 12, 31), utc(2027, 1, 1), false, false, false},
        {"a year apart", utc(2025, 12, 12), utc(2026, 12, 12), false, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isEqualToDay(c.a, c.b), c.day) << c.what;
        EXPECT_EQ(isEqualToWeek(c.a, c.b), c.week) << c.what;
        EXPECT_EQ(inSameWeekAs(c.a, c.b), c.week) << c.what;
        EXPECT_EQ(isEqualToYear(c.a, c.b), c.year) << c.what;
    }
}

TEST_F(DateAdditionsTest, DaysFollowTheDefaultTimeZone) {
    NSTimeZone::setDefaultTimeZone(date_tests::zone("America/New_York"));
    // 03:00 UTC on the 12th is still the evening of the 11th in New York.
    EXPECT_TRUE(isEqualToDay(utc(2026, 12, 12, 3), utc(2026, 12, 11, 15)));
    // New York is five hours behind UTC in December, so its midnight on the 11th is 05:00 UTC.
    EXPECT_EQ(dateForBeginningOfDay(utc(2026, 12, 12, 3)), utc(2026, 12, 11, 5));
}

TEST_F(DateAdditionsTest, DatesRelativeToNow) {
    const struct {
        const char* what;
        NSDate date;
        bool today, future, yesterday, thisWeek, lastWeek, nextWeek, lessThanAWeekAgo;
    } cases[] = {
        {"this morning", utc(2026, 12, 12, 1), true, false, false, true, false, false, true},
        {"tonight", utc(2026, 12, 12, 23), true, true, false, true, false, false, false},
        {"yesterday", utc(2026, 12, 11, 23), false, false, true, true, false, false, true},
        {"Sunday", utc(2026, 12, 6, 9), false, false, false, true, false, false, true},
        {"last Saturday", utc(2026, 12, 5, 9), false, false, false, false, true, false, false},
        {"tomorrow", utc(2026, 12, 13, 9), false, true, false, false, false, true, false},
        {"a month ago", utc(2026, 11, 12), false, false, false, false, false, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isToday(c.date), c.today) << c.what;
        EXPECT_EQ(isFuture(c.date), c.future) << c.what;
        EXPECT_EQ(wasYesterday(c.date), c.yesterday) << c.what;
        EXPECT_EQ(isThisWeek(c.date), c.thisWeek) << c.what;
        // The week questions exist under two names each, and both must give the same answer.
        EXPECT_EQ(thisWeek(c.date), c.thisWeek) << c.what;
        EXPECT_EQ(wasLastWeek(c.date), c.lastWeek) << c.what;
        EXPECT_EQ(lastWeek(c.date), c.lastWeek) << c.what;
        EXPECT_EQ(isNextWeek(c.date), c.nextWeek) << c.what;
        EXPECT_EQ(nextWeek(c.date), c.nextWeek) << c.what;
        EXPECT_EQ(wasLessThanAWeekAgo(c.date), c.lessThanAWeekAgo) << c.what;
    }
}

TEST_F(DateAdditionsTest, DayWeekAndMonthBoundaries) {
    const NSDate thursday = utc(2026, 12, 10, 15, 30, 12);
    EXPECT_EQ(dateAtWeekStart(thursday), utc(2026, 12, 6));
    EXPECT_EQ(dateForBeginningOfDay(thursday), utc(2026, 12, 10));
    // The end of a day is its last whole second, not the midnight that follows.
    EXPECT_EQ(dateForEndOfDay(thursday), utc(2026, 12, 10, 23, 59, 59));
    EXPECT_EQ(dateForBeginningOfMonth(thursday), utc(2026, 12, 1));
    // Moving by days or weeks keeps the time of day and may cross a month: ten days before 10
    // December is 30 November.
    EXPECT_EQ(dateWithDeltaDays(thursday, -10), utc(2026, 11, 30, 15, 30, 12));
    EXPECT_EQ(dateWithDeltaWeeks(thursday, 3), utc(2026, 12, 31, 15, 30, 12));
}

TEST_F(DateAdditionsTest, DaysFromToday) {
    LocalizedBundle bundle("\"Today\" = \"Today\";\n");
    // This is 11 hours ago, which rounding up would turn into one day; being on the same calendar
    // day comes first.
    EXPECT_EQ(daysFromToday(utc(2026, 12, 12, 1)), "Today");
    EXPECT_EQ(daysFromToday(utc(2026, 12, 11, 13)), "1 Day Ago");
    EXPECT_EQ(daysFromToday(utc(2026, 12, 11, 11)), "2 Days Ago");  // 25 hours ago rounds up
    // Exactly ten days, so there is nothing to round up.
    EXPECT_EQ(daysFromToday(utc(2026, 12, 2, 12)), "10 Days Ago");
    EXPECT_EQ(daysFromToday(utc(2026, 12, 14, 12)), "-2 Days Ago");  // the future: zero or less
}

TEST_F(DateAdditionsTest, DurationTexts) {
    // The table is empty, so the expected texts are the ones used when no translation is found.
    LocalizedBundle bundle("");
    // Fractions of a second are cut off, not rounded to 1:00.
    EXPECT_EQ(stringWithDuration(59.9), "0:59");
    EXPECT_EQ(stringWithDuration(3599), "59:59");
    EXPECT_EQ(stringWithDuration(3723), "1:02:03");
    EXPECT_EQ(downloadDurationStringFromTime_Phone(3723), "1:02:03");
    EXPECT_EQ(stringWithDurationSongWithHours(125), "2:05");
    // From one hour on this form shows hours and minutes and drops the seconds, so 1:02 here means
    // 62 minutes, while 2:05 above means minutes and seconds.
    EXPECT_EQ(stringWithDurationSongWithHours(3723), "1:02");
    // 179 seconds is one short of three minutes and still gives 2, as only full minutes count.
    EXPECT_EQ(stringWithDurationLongMinutes(179), "2 minutes");

    // Between one and two minutes the text changes once, from about a minute at 90 to 1 minute at
    // 110. Later values are cut to full minutes, so 150 gives 2, and a part that is zero is left
    // out, as in 2 hours for 7200.
    const struct {
        double seconds;
        const char* text;
    } rental[] = {
        {59, "less than a minute"}, {90, "about a minute"},    {110, "1 minute"},          {150, "2 minutes"},
        {3600, "1 hour"},           {3660, "1 hour, 1 minute"}, {5400, "1 hour, 30 minutes"}, {7200, "2 hours"},
        {7260, "2 hours, 1 minute"}, {9000, "2 hours, 30 minutes"},
    };
    for (const auto& c : rental) {
        EXPECT_EQ(stringWithDurationRentalDuration(c.seconds), c.text) << c.seconds;
        EXPECT_EQ(downloadDurationStringFromTime(c.seconds), c.text) << c.seconds;
    }
}

TEST_F(DateAdditionsTest, RentalExpiryTexts) {
    LocalizedBundle bundle("");
    // A remainder of a single hour is not mentioned: 90000 seconds are 25 hours and read as 1 day,
    // while 93600 are 26 hours and read as 1 day and 2 hours. The abbreviated form drops the hours
    // in any case. Below a minute there is no text, but the warning is still given.
    const struct {
        double seconds;
        bool abbreviated;
        std::optional<std::string> text;
        bool warn;
    } cases[] = {
        {30, false, std::nullopt, true},
        {60, false, "1m Left", true},
        {1500, false, "25m Left", true},
        {3600, false, "Expires in 1 hour", true},
        {36000, false, "Expires in 10 hours", true},
        {90000, false, "Expires in 1 day", false},
        {93600, false, "Expires in 1 day and 2 hours", false},
        {93600, true, "Expires in 1 day", false},
        {180000, false, "Expires in 2 days and 2 hours", false},
        {180000, true, "Expires in 2 days", false},
        {176400, false, "Expires in 2 days", false},
    };
    for (const auto& c : cases) {
        // Starts as the opposite of the expected value, so a call that never writes the flag
        // fails.
        bool warn = !c.warn;
        EXPECT_EQ(stringWithDurationRentalExpiration_shouldWarn_abbreviated(c.seconds, &warn, c.abbreviated), c.text)
            << c.seconds;
        EXPECT_EQ(warn, c.warn) << c.seconds;
    }
    // The caller may pass no flag, and this shorter form gives the unabbreviated text.
    EXPECT_EQ(stringWithDurationRentalExpiration_shouldWarn(180000, nullptr), "Expires in 2 days and 2 hours");
}

TEST_F(DateAdditionsTest, DateTextsInTheCurrentLocale) {
    LocalizedBundle bundle("");
    const NSDate thursday = utc(2026, 12, 10, 15, 30);
    EXPECT_EQ(shortDateStringFromDateNoRel(thursday), "12/10/26");
    EXPECT_EQ(mediumDateStringFromDate(thursday), "Dec 10, 2026");
    EXPECT_EQ(longDateStringFromDate(thursday), "December 10, 2026");
    // The plain short form uses relative words for a near date; the NoRel form above gives digits.
    EXPECT_EQ(shortDateStringFromDate(now), "Today");
    EXPECT_EQ(longDayStringFromDate(thursday), "Thursday");
    EXPECT_EQ(dayOfWeekFromDate(thursday), "Thursday");
    EXPECT_EQ(monthYearFromDate(thursday), "December 2026");
    EXPECT_EQ(amPMStringFromDate(thursday), "PM");
    // Looks only for the digits, so the spacing and the day period around them are left open.
    EXPECT_NE(shortTimeStringFromDate(thursday).find("3:30"), std::string::npos);
    EXPECT_NE(shortStandardTimeStringFromDate(thursday).find("30"), std::string::npos);

    // Formatters have already been used in English in this test, so one that was kept without
    // regard to the locale would go on giving English names.
    NSLocale::setCurrentLocaleIdentifier("de_DE");
    EXPECT_EQ(monthYearFromDate(thursday), "Dezember 2026");  // the template formatter follows the locale
    EXPECT_TRUE(amPMStringFromDate(thursday).has_value());    // the template asks for a 12-hour clock
    EXPECT_EQ(longDayStringFromDate(thursday), "Donnerstag");
}

TEST_F(DateAdditionsTest, PostAndMailTextsChooseByAge) {
    LocalizedBundle bundle("");
    const NSDate thisMorning = utc(2026, 12, 12, 9), yesterday = utc(2026, 12, 11, 9), sunday = utc(2026, 12, 6, 9),
                 monthAgo = utc(2026, 11, 12, 9), tomorrow = utc(2026, 12, 13, 9);
    EXPECT_EQ(postTimeStringFromDate(thisMorning), shortTimeStringFromDate(thisMorning));
    // For yesterday the post text is whatever the medium date gives, while the mail text below
    // uses the word Yesterday.
    EXPECT_EQ(postTimeStringFromDate(yesterday), mediumDateStringFromDate(yesterday));
    EXPECT_EQ(postTimeStringFromDate(sunday), "Sunday");
    EXPECT_EQ(postTimeStringFromDate(monthAgo), "Nov 12, 2026");

    // A future date is shown in digits, even when it is only a day away.
    EXPECT_EQ(mailLikeDescriptionFromDate(tomorrow), "12/13/26");
    EXPECT_EQ(mailLikeDescriptionFromDate(thisMorning), shortTimeStringFromDate(thisMorning));
    EXPECT_EQ(mailLikeDescriptionFromDate(yesterday), "Yesterday");
    EXPECT_EQ(mailLikeDescriptionFromDate(sunday), "Sunday");
    EXPECT_EQ(mailLikeDescriptionFromDate(monthAgo), "11/12/26");
}

TEST_F(DateAdditionsTest, FormattersAreKeptPerThread) {
    const auto general = dateFormatter();
    // The same pointer twice means that the formatter is reused within a thread and not built for
    // each call.
    EXPECT_EQ(dateFormatter(), general);
    const auto monthYear = dateFormatterWithTemplate("MMMM yyyy");
    EXPECT_EQ(dateFormatterWithTemplate("MMMM yyyy"), monthYear);
    EXPECT_EQ(dateFormatterWithTemplate(""), nullptr);
    // Holding the other thread's formatter keeps it alive after that thread ends. Its address
    // cannot be reused, so the comparison below really tells two objects apart.
    std::shared_ptr<NSDateFormatter> otherThread;
    std::thread([&] { otherThread = dateFormatter(); }).join();
    EXPECT_NE(otherThread, general);
}

TEST_F(DateAdditionsTest, HTTPDatesInTheThreeFormsOfRFC9110) {
    const NSDate moment = utc(1994, 11, 6, 8, 49, 37);
    // The first three rows are one moment in three notations. The asctime form pads a single-digit
    // day with a second space, so a two-digit day is tried as well. A date that otherwise matches
    // the first form is refused when GMT or the time is missing.
    const struct {
        const char* text;
        std::optional<NSDate> date;
    } cases[] = {
        {"Sun, 06 Nov 1994 08:49:37 GMT", moment},       // IMF-fixdate
        {"Sunday, 06-Nov-94 08:49:37 GMT", moment},      // RFC 850
        {"Sun Nov  6 08:49:37 1994", moment},            // asctime
        {"Sun Nov 16 08:49:37 1994", utc(1994, 11, 16, 8, 49, 37)},
        {"Sun, 06 Nov 1994 08:49:37", std::nullopt},
        {"Sun, 06 Nov 1994", std::nullopt},
        {"yesterday", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(NSDate_NSDateRFC1123::dateFromRFC1123(c.text), c.date) << c.text;
    EXPECT_EQ(NSDate_NSDateRFC1123::rfc1123String(moment), "Sun, 06 Nov 1994 08:49:37 GMT");
    // Day, hour, minute and second are all single digits here, to show that each is padded with a
    // zero.
    EXPECT_EQ(NSDate_NSDateRFC1123::rfc1123String(utc(2026, 1, 2, 3, 4, 5)), "Fri, 02 Jan 2026 03:04:05 GMT");
}

TEST_F(DateAdditionsTest, HTTPDatesIgnoreTheCurrentLocaleAndZone) {
    // French names and a zone nine hours ahead of UTC would both show in the text if the formatter
    // followed the current settings: the hour would read 17 instead of 08.
    NSLocale::setCurrentLocaleIdentifier("fr_FR");
    NSTimeZone::setDefaultTimeZone(date_tests::zone("Asia/Tokyo"));
    const NSDate moment = utc(1994, 11, 6, 8, 49, 37);
    EXPECT_EQ(NSDate_NSDateRFC1123::rfc1123String(moment), "Sun, 06 Nov 1994 08:49:37 GMT");
    EXPECT_EQ(NSDate_NSDateRFC1123::dateFromRFC1123("Sun, 06 Nov 1994 08:49:37 GMT"), moment);
}

TEST(NSDateComponentsQVAdditions, ComponentsFromADuration) {
    // 90061 is 86400 + 3600 + 60 + 1, one of each unit. For a negative duration every component
    // carries the sign, and a fraction is cut off, so 59.9 gives 59.
    const struct {
        float seconds;
        int64_t day, hour, minute, second;
    } cases[] = {
        {90061, 1, 1, 1, 1}, {59.9f, 0, 0, 0, 59}, {0, 0, 0, 0, 0}, {-90061, -1, -1, -1, -1}, {86400, 1, 0, 0, 0},
    };
    for (const auto& c : cases) {
        const NSDateComponents components = NSDateComponents_QVAdditions::initWithDuration(c.seconds);
        EXPECT_EQ(components.day(), c.day) << c.seconds;
        EXPECT_EQ(components.hour(), c.hour) << c.seconds;
        EXPECT_EQ(components.minute(), c.minute) << c.seconds;
        EXPECT_EQ(components.second(), c.second) << c.seconds;
    }
    // The value counts in units of 1/600 second, so this is 3661 seconds, or 1 hour, 1 minute and
    // 1 second.
    EXPECT_EQ(NSDateComponents_QVAdditions::initWithCMTime(3661 * 600, 600).hour(), 1);
    // A timescale of zero has no meaning as a divisor, and the result is zero seconds.
    EXPECT_EQ(NSDateComponents_QVAdditions::initWithCMTime(5, 0).second(), 0);
}

}  // namespace
