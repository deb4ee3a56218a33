/*
 * Checks calendar arithmetic, time zone handling and stored preferences against fixed dates whose
 * answers can be worked out by hand. Moments are built in UTC and then viewed in named zones, so a
 * wrong offset shows up as a wrong hour or day. The week start and the viewed time zone are shared
 * state: writing a preference does not change them until CalDetermineWeekStart is called or the
 * preference notification is posted. The fixture resets both after each test, and a counter on the
 * notification centre shows whether a change was announced.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Foundation/NSData.h"
#include "Foundation/NSNotificationCenter.h"
#include "Foundation/NSTimeZone.h"
#include "Platform/Foundation/DateTestSupport.h"
#include "Support/TemporaryDirectory.h"
#include "Utilities/Cal.h"

namespace {

// Takes plain ints and narrows them to the small fields of the struct. Values are not checked,
// which lets the tests pass months such as 13 or -1.
CFGregorianDate gregorian(int32_t year, int month, int day, int hour = 0, int minute = 0, double second = 0) {
    return CFGregorianDate{year, static_cast<int8_t>(month), static_cast<int8_t>(day), static_cast<int8_t>(hour),
                           static_cast<int8_t>(minute), second};
}

CFAbsoluteTime at(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
    return date_tests::utc(year, month, day, hour, minute, second).timeIntervalSinceReferenceDate();
}

std::shared_ptr<NSTimeZone> zone(const char* name) { return NSTimeZone::timeZoneWithName(name); }

// Prints the fields of the actual date on failure, since the comparison alone yields only true or
// false. The casts to int keep the one-byte fields from printing as characters.
void expectDate(const CFGregorianDate& actual, const CFGregorianDate& expected) {
    EXPECT_TRUE(CalGregorianDateEqualToGregorianDate(actual, expected))
        << actual.year << '-' << int(actual.month) << '-' << int(actual.day) << ' ' << int(actual.hour) << ':'
        << int(actual.minute) << ':' << actual.second;
}

// Counts the notifications of one name on the default centre while it lives.
class NotificationCounter {
public:
    // The handler captures this, so the destructor has to remove the observer before the object
    // goes away. A null object means that posts from any sender are counted.
    explicit NotificationCounter(const char* name) {
        NSNotificationCenter::defaultCenter()->addObserver_selector_name_object(
            this, [this](const NSNotification& n) {
                ++count;
                last = n.userInfo();
            },
            name, nullptr);
    }
    ~NotificationCounter() { NSNotificationCenter::defaultCenter()->removeObserver(this); }
    int count = 0;
    Value last;
};

// The calendar settings in a temporary folder, in an English locale; put back afterwards.
class CalTest : public ::testing::Test {
protected:
    void SetUp() override { NSLocale::setCurrentLocaleIdentifier("en_US"); }
    void TearDown() override {
        // A null value removes a preference. The two steps after the removals are needed because
        // the week start and the viewed zone are held in memory and would otherwise carry over
        // into the next test.
        CalSetPreference(kCalWeekStartKey, Value());
        CalSetPreference(kCalViewedTimeZoneKey, Value());
        CalSetPreference(kCalViewedTimeZoneAutomaticKey, Value());
        CalDetermineWeekStart();
        NSNotificationCenter::defaultCenter()->postNotificationName_object(kCalTimeZonePreferenceChangedNotification,
                                                                           nullptr);
    }
    // Still alive while TearDown runs, so the removals above write to the temporary folder.
    TemporaryDirectory directory;
    date_tests::SettingsGuard guard;
};

TEST_F(CalTest, DaysInMonth) {
    const struct {
        int32_t year;
        int month;
        int days;
    } cases[] = {{2000, 2, 29}, {2024, 2, 29}, {1900, 2, 28}, {2100, 2, 28}, {2023, 2, 28}, {2023, 1, 31},
                 {2023, 4, 30}, {2023, 12, 31}, {2023, 13, 0}, {2023, 0, 0},  {2023, -1, 0}};
    // 2000 is divisible by 400 and is a leap year, while 1900 and 2100 are divisible by 100 only
    // and are not. A month outside 1 to 12 gives 0 days.
    for (const auto& c : cases) {
        EXPECT_EQ(CalGregorianDateGetDaysInMonth(gregorian(c.year, c.month, 1)), c.days) << c.year << '-' << c.month;
    }
}

TEST_F(CalTest, DaysOfTheWeekStartOnSundayAtZero) {
    const auto utc = zone("UTC"), newYork = zone("America/New_York");
    EXPECT_EQ(CalAbsoluteTimeGetDayOfWeek(at(2026, 12, 6, 12), utc), 0);   // Sunday
    EXPECT_EQ(CalAbsoluteTimeGetDayOfWeek(at(2026, 12, 7, 12), utc), 1);   // Monday
    EXPECT_EQ(CalAbsoluteTimeGetDayOfWeek(at(2026, 12, 12, 12), utc), 6);  // Saturday
    // 03:00 UTC on the 13th is 22:00 on the 12th in New York, five hours behind in December.
    EXPECT_EQ(CalAbsoluteTimeGetDayOfWeek(at(2026, 12, 13, 3), newYork), 6);  // still Saturday evening there
    // The fields are read as local time in the given zone. 23:30 on Sunday in New York is already
    // Monday in UTC, but the answer stays Sunday.
    EXPECT_EQ(CalGregorianDateGetDayOfWeek(gregorian(2026, 12, 13, 23, 30), newYork), 0);
}

TEST_F(CalTest, GregorianDatesInAZone) {
    const auto paris = zone("Europe/Paris");
    // Paris is two hours ahead in July, so 21:05:30 becomes 23:05:30. A quarter of a second is
    // exact in binary, so the fraction survives the conversion unchanged.
    const CFAbsoluteTime time = at(2026, 7, 14, 21, 5, 30) + 0.25;
    const CFGregorianDate local = CalAbsoluteTimeGetGregorianDate(time, paris);
    expectDate(local, gregorian(2026, 7, 14, 23, 5, 30.25));
    EXPECT_DOUBLE_EQ(CalGregorianDateGetAbsoluteTime(local, paris), time);

    const CalDateTime dateTime = CalGregorianDateCopyDateTime(gregorian(2026, 1, 1), paris);
    // Midnight on 1 January in Paris, one hour ahead in winter, is 23:00 UTC on the day before, in
    // the previous year.
    EXPECT_EQ(dateTime.absoluteTime, at(2025, 12, 31, 23));
    EXPECT_EQ(dateTime.timeZone, "Europe/Paris");

    expectDate(CalGregorianDateGetGregorianDateForDay(local), gregorian(2026, 7, 14));
    expectDate(CalGregorianDateGetGregorianDateForMonth(local), gregorian(2026, 7, 1));
    // Equality includes the fraction of a second: 30.25 and 30 differ.
    EXPECT_FALSE(CalGregorianDateEqualToGregorianDate(local, gregorian(2026, 7, 14, 23, 5, 30)));
}

TEST_F(CalTest, FloatingTimesAreWallClockTimesOfTheZoneShown) {
    const CFAbsoluteTime nineGMT = at(2026, 12, 12, 9);
    // A time with a named zone is already a fixed moment, so the zone it is shown in changes
    // nothing.
    EXPECT_EQ(CalDateTimeGetAbsoluteTime(nineGMT, "Europe/Paris", zone("Asia/Tokyo")), nineGMT);
    // A floating 9:00 is taken as 9:00 in Tokyo, nine hours ahead, which is 00:00 UTC.
    EXPECT_EQ(CalDateTimeGetAbsoluteTime(nineGMT, kCalFloatingTimeZone, zone("Asia/Tokyo")), at(2026, 12, 12, 0));
    EXPECT_EQ(CalDateTimeGetAbsoluteTime(nineGMT, kCalFloatingTimeZone, zone("GMT")), nineGMT);
    // The local fields stay at 9:00 in New York too, where a fixed moment would have become 4:00.
    expectDate(CalDateTimeGetGregorianDate(nineGMT, kCalFloatingTimeZone, zone("America/New_York")),
               gregorian(2026, 12, 12, 9));

    CalDateTime dateTime{nineGMT, "Europe/Paris"};
    CalDateTimeSetTimeZone(dateTime, kCalFloatingTimeZone);
    EXPECT_EQ(dateTime.timeZone, kCalFloatingTimeZone);
    CalDateTimeRelease(dateTime);
    EXPECT_TRUE(dateTime.timeZone.empty());
}

TEST_F(CalTest, TimeZoneNames) {
    // No time zone object stands for floating time.
    EXPECT_EQ(CalCFTimeZoneCopyCalTimeZone(nullptr, 0), kCalFloatingTimeZone);
    EXPECT_EQ(CalCFTimeZoneCopyCalTimeZone(zone("Europe/Paris"), 0), "Europe/Paris");
    const auto tokyo = CalTimeZoneCopyCFTimeZone("Asia/Tokyo");
    ASSERT_TRUE(tokyo);
    // Compares pointers, not zone names, so a second lookup has to return the same object. The
    // system zone is held to the same rule below.
    EXPECT_EQ(CalTimeZoneCopyCFTimeZone("Asia/Tokyo"), tokyo);  // from the cache
    EXPECT_TRUE(CalTimeZoneCopyCFTimeZone("EST"));
    EXPECT_FALSE(CalTimeZoneCopyCFTimeZone("Nowhere/City"));
    EXPECT_EQ(CalCopySystemTimeZone(), CalCopySystemTimeZone());
}

TEST_F(CalTest, PreferencesFile) {
    EXPECT_TRUE(CalCopyPreference(kCalWeekStartKey).isNull());
    // The week start is stored as text and the automatic flag as a boolean, and both come back
    // with the type they were written with.
    ASSERT_TRUE(CalSetPreference(kCalWeekStartKey, "2"));
    ASSERT_TRUE(CalSetPreference(kCalViewedTimeZoneAutomaticKey, false));
    EXPECT_EQ(CalCopyPreference(kCalWeekStartKey), Value("2"));
    EXPECT_EQ(CalCopyPreference(kCalViewedTimeZoneAutomaticKey), Value(false));
    ASSERT_TRUE(CalSetPreference(kCalWeekStartKey, Value()));
    EXPECT_TRUE(CalCopyPreference(kCalWeekStartKey).isNull());
    EXPECT_EQ(CalPreferencesPath(), directory.pathFor("config/moviebrowser/com.kestrum.diverodev.plist"));

    // Once the file cannot be parsed, reading behaves as if no preference were stored, and the
    // next write must still succeed.
    ASSERT_TRUE(NSData::writeToFile_atomically(std::string("not a property list"), CalPreferencesPath(), true));
    EXPECT_TRUE(CalCopyPreference(kCalWeekStartKey).isNull());
    EXPECT_TRUE(CalSetPreference(kCalWeekStartKey, "3"));  // a broken file is replaced
    EXPECT_EQ(CalCopyPreference(kCalWeekStartKey), Value("3"));
}

TEST_F(CalTest, WeekStartFromThePreferenceOrTheLocale) {
    NotificationCounter changes(CalWeekStartChangedNotification);
    // CalWeekStart counts from 1 for Sunday, the display variant from 0. The same shift turns the
    // stored "2" into 1, Monday.
    EXPECT_EQ(CalWeekStart(), 1);
    EXPECT_EQ(CalWeekStartForDisplay(), 0);  // en_US weeks start on Sunday
    // The first determination may itself have been announced, so later counts are measured from
    // here instead of from zero.
    const int before = changes.count;

    CalSetPreference(kCalWeekStartKey, "2");
    CalDetermineWeekStart();
    EXPECT_EQ(CalWeekStartForDisplay(), 1);
    EXPECT_EQ(changes.count, before + 1);
    CalDetermineWeekStart();
    EXPECT_EQ(changes.count, before + 1);  // no change, no notification

    const auto utc = zone("UTC");
    // With weeks starting on Monday, Sunday the 13th belongs to the week of the 7th, six days
    // back. The time of day is kept.
    expectDate(CalWeekStartDateForDate(gregorian(2026, 12, 13, 10, 30), utc), gregorian(2026, 12, 7, 10, 30));
    expectDate(CalWeekStartDateForDate(gregorian(2026, 12, 7, 8), utc), gregorian(2026, 12, 7, 8));
    // Saturday 2 January 2027 goes back five days, across the end of the year.
    expectDate(CalWeekStartDateForDate(gregorian(2027, 1, 2), utc), gregorian(2026, 12, 28));

    // Out of range digits, a number in place of text, and digits followed by a letter are each
    // ignored, and the locale's Sunday applies again.
    for (const Value& ignored : {Value("9"), Value("0"), Value(2), Value("2x")}) {
        CalSetPreference(kCalWeekStartKey, ignored);
        CalDetermineWeekStart();
        EXPECT_EQ(CalWeekStartForDisplay(), 0) << ignored.description();
    }
    expectDate(CalWeekStartDateForDate(gregorian(2026, 12, 12, 18), utc), gregorian(2026, 12, 6, 18));
}

TEST_F(CalTest, ViewedTimeZoneFollowsThePreferences) {
    // Loads the viewed zone before counting starts, so the posts below have an earlier value to
    // compare with and a change can be noticed.
    CalCopyTimeZone();  // held from now on
    NotificationCounter changes(kCalTimeZoneChangedNotification);

    CalSetPreference(kCalViewedTimeZoneAutomaticKey, false);
    CalSetPreference(kCalViewedTimeZoneKey, "Asia/Tokyo");
    NSNotificationCenter::defaultCenter()->postNotificationName_object(kCalTimeZonePreferenceChangedNotification,
                                                                       nullptr);
    EXPECT_EQ(CalCopyTimeZone()->name(), "Asia/Tokyo");
    // Exactly one change, although two preferences were written: the zone is read again on the
    // post, not on each write.
    ASSERT_EQ(changes.count, 1);
    const auto posted = changes.last["ViewedTimeZone"].asObject<NSTimeZone>();
    ASSERT_TRUE(posted);
    EXPECT_EQ(posted->name(), "Asia/Tokyo");
    // A null zone means the viewed one, now Tokyo: 20:00 UTC plus nine hours is 05:00 on the next
    // day.
    expectDate(CalAbsoluteTimeGetGregorianDate(at(2026, 12, 12, 20), nullptr), gregorian(2026, 12, 13, 5));

    NSNotificationCenter::defaultCenter()->postNotificationName_object(kCalTimeZonePreferenceChangedNotification,
                                                                       nullptr);
    EXPECT_EQ(changes.count, 1);  // nothing changed

    CalSetPreference(kCalViewedTimeZoneKey, "Nowhere/City");
    NSNotificationCenter::defaultCenter()->postNotificationName_object(kCalTimeZonePreferenceChangedNotification,
                                                                       nullptr);
    // An unknown zone name falls back to the system zone.
    EXPECT_TRUE(CalCopyTimeZone()->isEqualToTimeZone(*CalCopySystemTimeZone()));

    CalSetPreference(kCalViewedTimeZoneKey, "Asia/Tokyo");
    CalSetPreference(kCalViewedTimeZoneAutomaticKey, true);  // automatic wins over the name
    NSNotificationCenter::defaultCenter()->postNotificationName_object(kCalTimeZonePreferenceChangedNotification,
                                                                       nullptr);
    EXPECT_TRUE(CalCopyTimeZone()->isEqualToTimeZone(*CalCopySystemTimeZone()));
}

TEST_F(CalTest, TodayIsMidnightInTheSystemZone) {
    const CFGregorianDate today = CalToday();
    const CFGregorianDate now = CalAbsoluteTimeGetGregorianDate(NSDate::date().timeIntervalSinceReferenceDate(),
                                                                CalCopySystemTimeZone());
    // Strips the time of day from the current local date, so today's hour, minute and second have
    // to be zero.
    expectDate(today, CalGregorianDateGetGregorianDateForDay(now));
    expectDate(CalToday(), today);
}

TEST_F(CalTest, DayAndMonthNames) {
    // Weekdays run from 0 to 6 and months from 1 to 12. A value just outside either range gives no
    // string rather than wrapping round.
    EXPECT_EQ(CalStringAbbreviationForDayOfWeekNotStandalone(0), "Sun");
    EXPECT_EQ(CalStringAbbreviationForDayOfWeekNotStandalone(6), "Sat");
    EXPECT_EQ(CalStringAbbreviationForDayOfWeekNotStandalone(7), std::nullopt);
    EXPECT_EQ(CalStringForDayOfWeek(1), "Monday");
    EXPECT_EQ(CalStringForDayOfWeek(-1), std::nullopt);
    EXPECT_EQ(CalStringForMonthNotStandalone(1), "January");
    EXPECT_EQ(CalStringForMonthNotStandalone(12), "December");
    EXPECT_EQ(CalStringForMonthNotStandalone(0), std::nullopt);
    EXPECT_EQ(CalStringForMonthNotStandalone(13), std::nullopt);
    // The flag decides whether the year is added. The day has no leading zero.
    EXPECT_EQ(CalStringForDate(gregorian(2026, 12, 5), true), "Dec 5 2026");
    EXPECT_EQ(CalStringForDate(gregorian(2026, 12, 5), false), "Dec 5");
}

}  // namespace
