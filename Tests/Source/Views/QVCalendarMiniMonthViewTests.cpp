/*
 * Tests a small month grid: how many rows a month needs, which day lies under a point, what a
 * moving finger reports and how the view reacts to new dates. The column of the first day depends
 * on the week start and is worked out while drawing, so points can be looked up after a render.
 * One case replaces the shared clock to fix what today is, and must put it back.
 */
#include <gtest/gtest.h>

#include "Foundation/NSDate.h"
#include "Foundation/NSNotificationCenter.h"
#include "Platform/UIKit/ViewTestSupport.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UITouchSynthesizer.h"
#include "Views/QVCalendarMiniMonthView.h"

namespace {

CFGregorianDate date(int year, int month, int day) {
    CFGregorianDate d;
    d.year = year;
    d.month = static_cast<int8_t>(month);
    d.day = static_cast<int8_t>(day);
    return d;
}

class Touches : public QVCalendarMiniMonthViewDelegate {
public:
    // Just the day number is kept, which is enough while a test stays within one month.
    void caldendarView_didTouchDate(QVCalendarMiniMonthView*, CFGregorianDate d) override { days.push_back(d.day); }
    std::vector<int> days;
};

TEST(QVCalendarMiniMonthViewTest, RowsNeededDependOnTheWeekStart) {
    const int s = CalWeekStartForDisplay();
    // Find months whose first day falls on the display week's last and first weekday.
    for (int month = 1; month <= 12; ++month) {
        const CFGregorianDate first = date(2026, month, 1);
        const int w = CalGregorianDateGetDayOfWeek(first, nullptr);
        const int n = CalGregorianDateGetDaysInMonth(first);
        // The inner part is the number of empty cells before the 1st; adding 7 before the second %
        // keeps it from going negative when w is below s. The + 6 rounds the division up: 6 empty
        // cells and 31 days give 43 / 7 = 6 rows, 0 and 28 give 34 / 7 = 4.
        const int expected = (((w - s) % 7 + 7) % 7 + n + 6) / 7;
        EXPECT_EQ(QVCalendarMiniMonthView::RowsNeededForMiniMonth(first), expected) << month;
        if (n == 31 && ((w - s) % 7 + 7) % 7 == 6) {
            EXPECT_EQ(expected, 6);
        }
    }
    // February 2026 (a common year) starts on a Sunday: four rows from a Sunday week start.
    if (s == 0) {
        // The 10th is passed instead of the 1st: the rows must depend on the month, not on the day
        // given.
        EXPECT_EQ(QVCalendarMiniMonthView::RowsNeededForMiniMonth(date(2026, 2, 10)), 4);
    }
}

TEST(QVCalendarMiniMonthViewTest, DaysUnderPointsAndTheTouchFeedback) {
    ViewFixture f({300, 300});
    auto view = std::make_shared<QVCalendarMiniMonthView>(CGRectMake(0, 0, 270, 240));
    auto touches = std::make_shared<Touches>();
    view->setDelegate(touches);
    view->setDisplayedDate(date(2026, 3, 18));
    f.window->addSubview(view);
    f.window->renderIfNeeded();  // the drawing works out the first day's column
    const CGFloat start = view->currentStartIndex();
    // Cells are 38 wide and 33 high and start at (6, 24). The misses lie left of the view, above
    // the first row and right of the view; the hit is 5 points into the cell of the 1st.
    const struct {
        CGPoint point;
        int day;
    } cases[] = {{{-1, 50}, -1}, {{50, 20}, -1}, {{6 + 38 * start + 5, 30}, 1}, {{300, 50}, -1}};
    for (const auto& c : cases) EXPECT_EQ(view->dayForPoint(c.point), c.day) << c.point.x << "," << c.point.y;
    // x = 10 is in the first column, which belongs to no day of this month when the 1st starts
    // further right.
    if (start > 0) {
        EXPECT_LT(view->dayForPoint({10, 30}), 1) << "a leading empty cell";
    }

    UITouchSynthesizer touch(f.window);
    // Counts cells from 0, so the 10th is 9 cells after the 1st. With a start of 0 it is in column
    // 2 of row 1, and the point is (6 + 76 + 10, 24 + 33 + 10) = (92, 67).
    const int cell = 9 + view->currentStartIndex();
    const CGPoint day10 = {6 + 38.0 * (cell % 7) + 10, 24 + 33.0 * (cell / 7) + 10};
    touch.down(day10);
    // From 10 points into the cell this goes to 15 across and 13 down, still inside 38 x 33.
    touch.moveTo({day10.x + 5, day10.y + 3});
    EXPECT_EQ(touches->days, std::vector<int>{10}) << "moving within a day tells once";
    // One column to the right is the next day, provided the 10th is not in the last column.
    touch.moveTo({day10.x + 38, day10.y});
    EXPECT_EQ(touches->days, (std::vector<int>{10, 11}));
    EXPECT_EQ(view->touchDate(), 11);
    touch.up();
    EXPECT_EQ(view->touchDate(), -1);
}

TEST(QVCalendarMiniMonthViewTest, SameDateDoesNothingAndTodayFollowsTheSignificantTimeChange) {
    // Set before the view is made, because the view takes today from the clock at that point.
    NSDate::setClock([] { return 795522600.0; });  // 18 March 2026
    QVCalendarMiniMonthView view(CGRectMake(0, 0, 270, 240));
    EXPECT_EQ(view.today().day, 18);
    view.setDisplayedDate(date(2026, 3, 18));
    EXPECT_EQ(view.rowsNeededForCurrentMonth(), QVCalendarMiniMonthView::RowsNeededForMiniMonth(date(2026, 3, 1)));
    // Clears the mark left by the first date. Otherwise the check below would see that one and
    // could not tell whether the second call added its own.
    view.layer()->displayIfNeeded();
    view.setDisplayedDate(date(2026, 3, 18));
    EXPECT_FALSE(view.layer()->needsDisplay()) << "the same date again: no redraw";
    // Two days later the 18th becomes the 20th. The view learns of it through the notification
    // posted next.
    NSDate::setClock([] { return 795522600.0 + 2 * 86400; });
    NSNotificationCenter::defaultCenter()->postNotification(NSNotification(UIApplicationSignificantTimeChangeNotification));
    EXPECT_EQ(view.today().day, 20);
    EXPECT_TRUE(view.layer()->needsDisplay());
    // The clock is shared by the whole process, so the replaced one must not outlive this test.
    NSDate::setClock(nullptr);
}

}  // namespace
