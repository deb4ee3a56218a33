/*
 * Checks a row of nine day buttons: where they sit, which days they show and which of them can be
 * tapped. Most checks reduce a picker to a short string, either its day numbers or one letter per
 * button, so that a whole row is compared at once. The chosen day is held by manager_, outside the
 * pickers, so tests that need a particular day set it before building a picker, and a tap in one
 * picker shows up in another. Availability is matched by calendar day in the default time zone.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DatePickerView.h"
#include "Foundation/NSTimeZone.h"
#include "Platform/UIKit/ViewTestSupport.h"
#include "ShowtimesTestSupport.h"
#include "UIColor+PJTheme.h"
#include "UIKit/UITouchSynthesizer.h"

namespace {

class DatePicker : public ShowtimesTest {
protected:
    static std::shared_ptr<DatePickerView> picker(CGFloat width = 290) {
        auto view = std::make_shared<DatePickerView>(CGRectMake(15, 10, width, 25));
        view->update();
        return view;
    }
    static std::vector<DatePickerButton*> buttons(const DatePickerView& view) {
        std::vector<DatePickerButton*> result;
        // Subview order is kept, and the tests use it as day order: index 0 is today and index 8
        // is eight days later.
        for (const auto& v : view.subviews())
            if (auto* b = dynamic_cast<DatePickerButton*>(v.get())) result.push_back(b);
        return result;
    }
    static std::string days(const DatePickerView& view) {
        std::string text;
        for (auto* b : buttons(view)) text += (text.empty() ? "" : " ") + b->dayLabel()->text();
        return text;
    }
    // "t" chosen (tint, not tappable), "a" available, "-" greyed.
    static std::string states(const DatePickerView& view) {
        // A capital marks a colour that disagrees with the button's tappability: "T" is tinted yet
        // tappable, "A" has the subtitle colour yet is not tappable, and "?" is any other mix. No
        // expected string contains these, so a bad button fails the comparison at its own
        // position.
        std::string text;
        for (auto* b : buttons(view)) {
            const auto color = b->dayLabel()->textColor();
            // Both labels of a button must share one colour. This is an EXPECT because the ASSERT
            // macros return no value and so cannot be used in a function that returns a string.
            EXPECT_EQ(b->dayOfWeekLabel()->textColor(), color);
            if (color == UIColor_PJTheme::appTintColor()) text += b->isUserInteractionEnabled() ? "T" : "t";
            else if (color == UIColor_PJTheme::colorForSubtitleText()) text += b->isUserInteractionEnabled() ? "a" : "A";
            else text += color->isEqual(Value(UIColor::colorWithWhite_alpha(0.3, 1))) && !b->isUserInteractionEnabled() ? "-" : "?";
        }
        return text;
    }
};

TEST_F(DatePicker, NineButtonsSpreadOverTheWidth) {
    // The step shares out what is left after one 23-point button among eight gaps: (290 - 23) / 8
    // = 33.375. At 207 the buttons just touch, with a step of 23. At 191 the same sum would give
    // 21 and the buttons would overlap, so the step is 25 and the row runs past the width.
    const struct {
        CGFloat width, step;
    } cases[] = {{290, 33.375}, {207, 23}, {191, 25}, {320, 37.125}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        EXPECT_EQ(DatePickerView::buttonStepForWidth(c.width), c.step);
        auto view = picker(c.width);
        const auto all = buttons(*view);
        ASSERT_EQ(all.size(), 9u);
        for (size_t i = 0; i < all.size(); ++i)
            EXPECT_EQ(all[i]->frame(), CGRectMake(c.step * static_cast<CGFloat>(i), 0, 23, 25));
    }
    // Eight steps of 33.375 plus the last button's 23 points end exactly at the right edge.
    EXPECT_EQ(CGRectGetMaxX(buttons(*picker(290))[8]->frame()), 290);

    // Each button: the weekday over the day of the month.
    auto view = picker();
    auto* first = buttons(*view)[0];
    EXPECT_EQ(first->dayOfWeekLabel()->text(), "Mon");
    EXPECT_EQ(first->dayOfWeekLabel()->frame(), CGRectMake(0, -2, 23, 13));
    EXPECT_EQ(first->dayLabel()->text(), "15");
    EXPECT_EQ(first->dayLabel()->frame(), CGRectMake(0, 12, 23, 15));
    EXPECT_EQ(first->date(), local("2026-06-15 00:00:00"));
}

TEST_F(DatePicker, OnlyAvailableDaysOtherThanTheChosenOneCanBeTapped) {
    // The nine days run from 15 to 23 June. In the first case the 16th and 18th are at indexes 1
    // and 3, and 1 July falls outside the row and changes nothing. In the last case the chosen
    // 30th is outside too, so no button is tinted.
    const struct {
        const char* name;
        std::vector<std::string> dates;
        const char* chosen;
        const char* states;
    } cases[] = {
        // A feed's date at any time of its day counts for the day.
        {"some days", {"2026-06-16 19:30:00", "2026-06-18 00:00:00", "2026-07-01 00:00:00"}, "2026-06-15", "ta-a-----"},
        {"no days", {}, "2026-06-15", "t--------"},
        {"the chosen day is available", {"2026-06-17 00:00:00", "2026-06-15 00:00:00"}, "2026-06-17", "a-t------"},
        {"the chosen day is beyond the nine", {"2026-06-23 10:00:00"}, "2026-06-30", "--------a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        manager_->setDate(local(std::string(c.chosen) + " 00:00:00"));
        auto view = picker();
        std::vector<NSDate> dates;
        for (const auto& d : c.dates) dates.push_back(local(d));
        view->setDates(dates);
        EXPECT_EQ(states(*view), c.states);
    }
}

TEST_F(DatePicker, DaysRollOverMonthsYearsAndSkippedMidnights) {
    // The cases cover a 31-day month, the end of a year and a leap February, where the 29th must
    // appear between the 28th and the 1st.
    const struct {
        const char* zone;
        const char* now;
        const char* days;
    } cases[] = {
        {"America/Los_Angeles", "2027-01-29 09:00:00", "29 30 31 01 02 03 04 05 06"},
        {"America/Los_Angeles", "2026-12-28 23:59:00", "28 29 30 31 01 02 03 04 05"},
        {"America/Los_Angeles", "2028-02-27 00:00:00", "27 28 29 01 02 03 04 05 06"},
        // Midnight of 4 November 2018 did not happen in São Paulo: the day starts at 01:00.
        {"America/Sao_Paulo", "2018-11-01 12:00:00", "01 02 03 04 05 06 07 08 09"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.now);
        NSTimeZone::setDefaultTimeZone(NSTimeZone::timeZoneWithName(c.zone));
        setNow(c.now);
        manager_->setDate(LocationDateManager::dateAsOnlyDay(NSDate::date()));
        auto view = picker();
        EXPECT_EQ(days(*view), c.days);
        // Each day is available through a date of that day: its start, whatever the hour.
        view->setDates(DatePickerView::futureDates());
        EXPECT_EQ(states(*view), "taaaaaaaa");
        ASSERT_EQ(DatePickerView::futureDates().size(), 9u);
        EXPECT_EQ(DatePickerView::futureDates()[0], LocationDateManager::dateAsOnlyDay(NSDate::date()));
    }
    // This relies on the zone and clock left by the last case above: today is still 1 November,
    // which puts the 4th at index 3.
    const std::string skipped = "2018-11-04 01:00:00";
    auto view = picker();
    view->setDates({local(skipped)});
    EXPECT_EQ(states(*view), "t--a-----");
}

TEST_F(DatePicker, TappingADayChoosesItAndEveryPickerRedraws) {
    ViewFixture fixture({320, 100});
    auto top = picker(), bottom = picker();
    bottom->setFrame(CGRectMake(15, 60, 290, 25));
    fixture.window->addSubview(top);
    fixture.window->addSubview(bottom);
    // The showings of a movie: the days they run on.
    auto a = showing("IMAX", 120, {{"18:00"}}), b = showing("Digital", 95, {{"19:00"}});
    // The available days are those of both showings together: the 15th and 17th from one and the
    // 19th from the other, at indexes 0, 2 and 4.
    a->setDates({local("2026-06-15 00:00:00"), local("2026-06-17 00:00:00")});
    b->setDates({local("2026-06-19 00:00:00")});
    top->setMovieShowings({a, b});
    bottom->setMovieShowings({a, b});
    EXPECT_EQ(states(*top), "t-a-a----");

    // A greyed day does nothing; an available one becomes the chosen day everywhere.
    UITouchSynthesizer touch(fixture.window);
    // The buttons are looked up again for each tap. Converting to a null view gives window
    // coordinates, so index 4 is tapped at x = 15 + 4 * 33.375 + 11.5 = 160.
    const auto tapDay = [&](size_t i) {
        const CGRect frame = buttons(*top)[i]->convertRect_toView(buttons(*top)[i]->bounds(), nullptr);
        touch.tap(CGPointMake(CGRectGetMidX(frame), CGRectGetMidY(frame)));
        touch.wait(1);
    };
    tapDay(1);
    EXPECT_EQ(manager_->date(), local("2026-06-15 00:00:00"));
    tapDay(4);
    EXPECT_EQ(manager_->date(), local("2026-06-19 00:00:00"));
    EXPECT_EQ(states(*top), "a-a-t----");
    EXPECT_EQ(states(*bottom), "a-a-t----");
    // With no showings left, the chosen day keeps its tint while the rest turn grey.
    top->setMovieShowings({});
    EXPECT_EQ(states(*top), "----t----");

    // The accessibility layer reads the day and its label by name.
    auto* button = buttons(*top)[4];
    const Value date = button->valueForKey("date");
    ASSERT_TRUE(date.asDate());
    EXPECT_EQ(*date.asDate(), local("2026-06-19 00:00:00"));
    EXPECT_EQ(button->valueForKey("dayLabel").asObject(), button->dayLabel());
}

}  // namespace
