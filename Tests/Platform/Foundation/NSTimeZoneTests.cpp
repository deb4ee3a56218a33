/*
 * Checks how zones are found by name, abbreviation or offset, what they answer for a given date,
 * and how the system and default zones follow the environment. Dates are built in UTC by the
 * shared helpers, so the expected values do not depend on the machine's own zone. The last test
 * changes environment variables and process-wide zone settings, so its steps depend on their
 * order.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "DateTestSupport.h"
#include "Foundation/NSTimeZone.h"

using namespace date_tests;

TEST(NSTimeZone, OffsetsAndAbbreviationsAcrossDaylightSavingTime) {
    // offset counts seconds east of GMT, so zones west of it are negative.
    struct Case {
        const char* zone;
        NSDate date;
        int64_t offset;
        bool dst;
        const char* abbreviation;
    };
    // The rows around a change stand one second apart: New York has -18000 at 06:59:59 UTC and
    // -14400 at 07:00:00. The local mean time is -(4 * 3600 + 56 * 60 + 2) = -17762. Zones without
    // a short name here get one from their offset, as 19800 seconds gives GMT+5:30.
    const Case cases[] = {
        {"America/New_York", utc(2016, 1, 15, 12), -5 * 3600, false, "EST"},
        {"America/New_York", utc(2016, 6, 15, 12), -4 * 3600, true, "EDT"},
        // The spring change at 2016-03-13 07:00 UTC (02:00 EST).
        {"America/New_York", utc(2016, 3, 13, 6, 59, 59), -5 * 3600, false, "EST"},
        {"America/New_York", utc(2016, 3, 13, 7), -4 * 3600, true, "EDT"},
        {"Europe/Berlin", utc(2016, 1, 15), 3600, false, "GMT+1"},
        {"Europe/Berlin", utc(2016, 7, 1), 7200, true, "GMT+2"},
        // The autumn change at 2016-10-30 01:00 UTC.
        {"Europe/Berlin", utc(2016, 10, 30, 0, 59, 59), 7200, true, "GMT+2"},
        {"Europe/Berlin", utc(2016, 10, 30, 1), 3600, false, "GMT+1"},
        {"Asia/Kolkata", utc(2016, 6, 1), 19800, false, "GMT+5:30"},
        {"GMT", utc(2016, 6, 1), 0, false, "GMT"},
        {"UTC", utc(1900, 6, 1), 0, false, "UTC"},
        // Far from now: New York's zone before 1883 is local mean time (-4:56:02).
        {"America/New_York", utc(1850, 1, 1), -17762, false, "GMT-4:56:02"},
        {"America/New_York", utc(2100, 7, 1), -4 * 3600, true, "EDT"},
    };
    for (const auto& c : cases) {
        auto z = zone(c.zone);
        ASSERT_TRUE(z) << c.zone;
        EXPECT_EQ(z->name(), c.zone);
        EXPECT_EQ(z->secondsFromGMTForDate(c.date), c.offset) << c.zone << " " << c.date.timeIntervalSince1970();
        EXPECT_EQ(z->isDaylightSavingTimeForDate(c.date), c.dst) << c.zone;
        EXPECT_EQ(z->abbreviationForDate(c.date), c.abbreviation) << c.zone;
    }
}

TEST(NSTimeZone, NamesThatAreNotZones) {
    for (const char* name : {"", "Mars/Olympus_Mons", "Etc/Unknown", "GMT+99", "XYZ"})
        EXPECT_FALSE(zone(name)) << name;
    EXPECT_FALSE(NSTimeZone::timeZoneWithAbbreviation("QQQ"));
    // 19 hours is 68,400 seconds, beyond what a fixed offset may be, so no zone is returned.
    EXPECT_FALSE(NSTimeZone::timeZoneForSecondsFromGMT(19 * 3600));
}

TEST(NSTimeZone, FixedOffsetsAndAbbreviations) {
    struct Case {
        int64_t seconds;
        const char* name;
        const char* abbreviation;
    };
    // The name pads hours and minutes to four digits while the abbreviation drops what is zero:
    // 3600 gives GMT+0100 and GMT+1.
    for (const auto& c : {Case{0, "GMT", "GMT"}, Case{3600, "GMT+0100", "GMT+1"}, Case{-8 * 3600, "GMT-0800", "GMT-8"},
                          Case{19800, "GMT+0530", "GMT+5:30"}}) {
        auto z = NSTimeZone::timeZoneForSecondsFromGMT(c.seconds);
        ASSERT_TRUE(z);
        EXPECT_EQ(z->name(), c.name);
        EXPECT_EQ(z->abbreviationForDate(utc(2016, 7, 1)), c.abbreviation);
        EXPECT_EQ(z->secondsFromGMTForDate(utc(2016, 7, 1)), c.seconds);
        EXPECT_FALSE(z->isDaylightSavingTimeForDate(utc(2016, 7, 1)));
        // The generated name must lead back to the same offset when looked up: 19800 becomes
        // GMT+0530 and then 19800 again.
        auto byName = zone(c.name);
        ASSERT_TRUE(byName) << c.name;
        EXPECT_EQ(byName->secondsFromGMTForDate(utc(2016, 7, 1)), c.seconds);
    }
    auto pdt = NSTimeZone::timeZoneWithAbbreviation("PDT");
    ASSERT_TRUE(pdt);
    // An abbreviation can stand for a whole region, whose offset changes over the year, rather
    // than for a fixed offset.
    EXPECT_EQ(pdt->name(), "America/Los_Angeles");
    ASSERT_TRUE(zone("CEST"));
    EXPECT_EQ(zone("CEST")->secondsFromGMTForDate(utc(2016, 7, 1)), 7200);
}

TEST(NSTimeZone, EqualityAndTransitions) {
    EXPECT_TRUE(zone("Europe/Berlin")->isEqual(Value(zone("Europe/Berlin"))));
    // Berlin and Paris keep the same time in 2016, so equality cannot rest on the offset alone.
    EXPECT_FALSE(zone("Europe/Berlin")->isEqual(Value(zone("Europe/Paris"))));
    EXPECT_FALSE(zone("GMT")->isEqual(Value(NSTimeZone::timeZoneForSecondsFromGMT(3600))));
    const auto next = zone("America/New_York")->nextDaylightSavingTimeTransitionAfterDate(utc(2016, 1, 1));
    ASSERT_TRUE(next);
    EXPECT_EQ(*next, utc(2016, 3, 13, 7));
    // A zone without changes gives an empty optional.
    EXPECT_FALSE(zone("GMT")->nextDaylightSavingTimeTransitionAfterDate(utc(2016, 1, 1)));
}

TEST(NSTimeZone, DefaultAndSystemZonesAreSettings) {
    SettingsGuard guard;
    const char* oldTZ = std::getenv("TZ");
    // Copied at once, because the setenv calls below may invalidate the pointer from getenv. Later
    // oldTZ serves just to tell an unset TZ from an empty one.
    const std::string savedTZ = oldTZ ? oldTZ : "";
    // This variable takes precedence over TZ, as the later step shows, so it must be gone before
    // TZ is tested.
    unsetenv("MB_TIME_ZONE");

    setenv("TZ", ":Europe/Berlin", 1);
    // After TZ changes, the reset makes the system zone be worked out again, and the null default
    // lets the default zone follow it.
    NSTimeZone::resetSystemTimeZone();
    NSTimeZone::setDefaultTimeZone(nullptr);
    EXPECT_EQ(NSTimeZone::systemTimeZone()->name(), "Europe/Berlin");
    EXPECT_EQ(NSTimeZone::defaultTimeZone()->name(), "Europe/Berlin");

    setenv("TZ", "/usr/share/zoneinfo/Asia/Tokyo", 1);
    NSTimeZone::resetSystemTimeZone();
    // From a path into the zoneinfo directory, the part after that directory becomes the zone's
    // name.
    EXPECT_EQ(NSTimeZone::systemTimeZone()->name(), "Asia/Tokyo");

    setenv("MB_TIME_ZONE", "America/Sao_Paulo", 1);
    NSTimeZone::setDefaultTimeZone(nullptr);
    // TZ still names Tokyo here, so the answer shows which variable wins.
    EXPECT_EQ(NSTimeZone::defaultTimeZone()->name(), "America/Sao_Paulo");
    unsetenv("MB_TIME_ZONE");

    // A zone set in code becomes the default, and localTimeZone follows it.
    NSTimeZone::setDefaultTimeZone(zone("America/New_York"));
    EXPECT_EQ(NSTimeZone::defaultTimeZone()->name(), "America/New_York");
    EXPECT_EQ(NSTimeZone::localTimeZone()->name(), "America/New_York");

    if (oldTZ)
        setenv("TZ", savedTZ.c_str(), 1);
    else
        unsetenv("TZ");
}
