/*
 * Checks how an instant maps to a calendar day in a daylight-saving zone: the names of the day and
 * its neighbours, the offset read back from a name, and the midnights that bound it.
 */
#include <gtest/gtest.h>

#include "ContentHost/ServeDay.h"
#include "Foundation/NSTimeZone.h"

namespace {

class ServeDayTest : public ::testing::Test {
protected:
    // forDate is passed no zone, so the expected dates hold only under this process-wide default.
    void SetUp() override { NSTimeZone::setDefaultTimeZone(NSTimeZone::timeZoneWithName("America/Los_Angeles")); }
    void TearDown() override { NSTimeZone::setDefaultTimeZone(nullptr); }
};

TEST_F(ServeDayTest, DaysAroundTodayInTheHostsTimeZone) {
    struct Case {
        double since1970;
        const char* today;
        const char* yesterday;
        const char* tomorrow;
    };
    const Case cases[] = {
        {1781550000, "2026-06-15", "2026-06-14", "2026-06-16"},  // 12:00 in Los Angeles
        {1781589600, "2026-06-15", "2026-06-14", "2026-06-16"},  // 06:00 UTC on the 16th is 23:00 on the 15th there
        {1772960400, "2026-03-08", "2026-03-07", "2026-03-09"},  // the day clocks go forward
        {1772870400, "2026-03-07", "2026-03-06", "2026-03-08"},  // exactly midnight
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.today);
        auto day = ServeDay::forDate(NSDate::dateWithTimeIntervalSince1970(c.since1970));
        EXPECT_EQ(day->today(), c.today);
        EXPECT_EQ(day->text(-1), c.yesterday);
        EXPECT_EQ(day->text(1), c.tomorrow);
        EXPECT_EQ(day->offsetOf(c.tomorrow), 1);
        // Shaped like a date, but month 13 must give no offset rather than roll into January.
        EXPECT_EQ(day->offsetOf("2026-13-01"), std::nullopt);
        // The exact-midnight case makes the day's first instant count as inside it.
        EXPECT_TRUE(day->contains(NSDate::dateWithTimeIntervalSince1970(c.since1970)));
        const double hours =
            (day->midnightOf(1).timeIntervalSince1970() - day->midnight().timeIntervalSince1970()) / 3600;
        EXPECT_TRUE(hours == 23 || hours == 24 || hours == 25) << hours;
    }
    // Across the spring change the day really is 23 hours long.
    auto spring = ServeDay::forDate(NSDate::dateWithTimeIntervalSince1970(1772960400));
    // The instant is 01:00, before clocks jump; midnights fall at 08:00 and then 07:00 UTC, 82800
    // seconds apart.
    EXPECT_EQ(spring->midnightOf(1).timeIntervalSince1970() - spring->midnight().timeIntervalSince1970(), 23 * 3600);
}

}  // namespace
