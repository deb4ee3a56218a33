/*
 * Checks the theme colours by their component values, by the identity of the objects returned, and
 * by which of them a Showtime picks. The palette and widget tables name an accessor with its
 * expected components; expectComponents calls each one and reads the result through componentsOf.
 * The identity tests compare colour references directly: a theme role must give back the same
 * object on each call, even when threads race for the first one, while a widget colour is made
 * anew. The Showtime test relies on that identity to tell one role from another.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "ModelTestSupport.h"
#include "Showtime.h"
#include "UIColor+PJTheme.h"

namespace {

using namespace UIColor_PJTheme;
using namespace UIColor_PJWidgetTheme;

struct Components {
    double r, g, b, a;
};

// The channels start at -1, a value no table expects, so a channel the call leaves unwritten fails
// its comparison too. A refused conversion is recorded as a failure here but does not stop the
// caller.
Components componentsOf(const UIColorRef& color) {
    CGFloat r = -1, g = -1, b = -1, a = -1;
    EXPECT_TRUE(color->getRed_green_blue_alpha(&r, &g, &b, &a));
    return {r, g, b, a};
}

// The case holds the function and not its colour, so the accessor first runs inside
// expectComponents, under the trace that names it.
struct ColorCase {
    const char* name;
    std::function<UIColorRef()> accessor;
    Components expected;
};

// ASSERT_TRUE returns from this helper only: a null colour skips the rest of its table, and the
// calling test then goes on with its next statement. The tolerance of 1e-6 absorbs rounding in
// values such as 254.0 / 255, about 0.996078.
void expectComponents(const std::vector<ColorCase>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const UIColorRef color = c.accessor();
        ASSERT_TRUE(color);
        const Components got = componentsOf(color);
        EXPECT_NEAR(got.r, c.expected.r, 1e-6);
        EXPECT_NEAR(got.g, c.expected.g, 1e-6);
        EXPECT_NEAR(got.b, c.expected.b, 1e-6);
        EXPECT_NEAR(got.a, c.expected.a, 1e-6);
    }
}

TEST(ThemeColors, PaletteComponents) {
    expectComponents({
        {"appTintColor", appTintColor, {0.89, 0.74, 0.41, 1}},
        {"backgroundColor", UIColor_PJTheme::backgroundColor, {0, 0, 0, 1}},
        {"colorForMainText", colorForMainText, {1, 1, 1, 1}},
        {"colorForSubtitleText", colorForSubtitleText, {0.68, 0.68, 0.68, 1}},
        {"colorForPreorders", colorForPreorders, {254.0 / 255, 149.0 / 255, 30.0 / 255, 1}},
        {"colorForSeparator", colorForSeparator, {0.21, 0.21, 0.21, 1}},
        {"regularShowtimeColor", regularShowtimeColor, {0.15, 0.56, 1.0, 1}},
        {"bargianShowtimeMutedColor", bargianShowtimeMutedColor, {0.2, 0.26, 0.19, 1}},
        {"pastShowtimeTextColor", pastShowtimeTextColor, {0.47, 0.47, 0.47, 1}},
        {"colorForMonthTextThisWeek", colorForMonthTextThisWeek, {0.62, 0.62, 0.62, 1}},
        {"colorForDayText", colorForDayText, {0.47, 0.47, 0.47, 1}},
        // The current week's day text is darker than the others: the header marks that week.
        {"colorForDayTextThisWeek", colorForDayTextThisWeek, {0.14, 0.18, 0.23, 1}},
        {"colorForCalendarChevron", colorForCalendarChevron, {0.08, 0.1, 0.1, 0.9}},
        {"colorForRottenTomatoesNavBorder", colorForRottenTomatoesNavBorder, {1, 1, 1, 0.2}},
    });
    // Grey roles are grey colours, not RGB ones.
    CGFloat w = -1, a = -1;
    EXPECT_TRUE(pastShowtimeColor()->getWhite_alpha(&w, &a));
    EXPECT_NEAR(w, 0.34, 1e-6);
}

TEST(ThemeColors, EachRoleIsOneObjectAndForwardersAnswerTheirTarget) {
    // Comparing two references asks whether they are the same object, not whether the colours look
    // alike; the widget test below shows two equal colours that compare as different.
    EXPECT_EQ(appTintColor(), appTintColor());
    EXPECT_EQ(regularShowtimeColor(), regularShowtimeColor());
    // Different roles of the same grey are still different objects.
    EXPECT_NE(selectedBackgroundColor(), _colorForSeparator_iOS());

    // Each row pairs a role with the one it must hand back. The row for focus YES has the NO
    // variant as its target, which pins that focus makes no difference to the month text.
    const std::vector<std::tuple<const char*, UIColorRef, UIColorRef>> same{
        {"theaterTitleLabelColor", theaterTitleLabelColor(), appTintColor()},
        {"colorForSeparator", colorForSeparator(), _colorForSeparator_iOS()},
        {"colorForMonthText", colorForMonthText(), _colorForMonthText_iOS()},
        {"colorForMonthTextWithFocus YES", colorForMonthTextWithFocus(true), colorForMonthTextWithFocus(false)},
        {"colorForMonthTextThisWeek", colorForMonthTextThisWeek(), _colorForMonthTextThisWeek_iOS()},
        {"colorForDateText", colorForDateText(), colorForMonthText()},
        {"colorForDateTextWithFocus", colorForDateTextWithFocus(true), colorForMonthTextWithFocus(true)},
        {"colorForDateTextThisWeek", colorForDateTextThisWeek(), colorForMonthTextThisWeek()},
        {"colorForDateTextThisWeekWithFocus", colorForDateTextThisWeekWithFocus(true), _colorForMonthTextThisWeek_iOS()},
        {"colorForDayText", colorForDayText(), _colorForDayText_iOS()},
        {"colorForDayTextThisWeek", colorForDayTextThisWeek(), _colorForDayTextThisWeek_iOS()},
        {"colorForCalendarChevron", colorForCalendarChevron(), _colorForCalendarChevron_iOS()},
        {"colorForCalendarChevronThisWeek", colorForCalendarChevronThisWeek(), colorForCalendarChevron()},
    };
    for (const auto& [name, forwarded, target] : same) {
        SCOPED_TRACE(name);
        // Without this check a role and its target that were both null would pass as equal.
        ASSERT_TRUE(target);
        EXPECT_EQ(forwarded, target);
    }
    EXPECT_FALSE(_isDarkMode());
}

TEST(ThemeColors, FirstCallsFromManyThreadsMakeOneObject) {
    // A role nothing else in this test program asks for, so that the first call is one of these.
    std::vector<UIColorRef> seen(8);
    // The vector has its full size before any thread starts and each thread writes only its own
    // element, so the writes need no lock. The elements are read after every thread has been
    // joined.
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i) threads.emplace_back([&seen, i] { seen[i] = tintColorForNoFavoritesStar(); });
    for (auto& t : threads) t.join();
    for (const auto& color : seen) EXPECT_EQ(color, seen.front());
}

TEST(ThemeColors, WidgetColorsAreNewObjectsEachCall) {
    const UIColorRef first = widget_tintColor();
    const UIColorRef second = widget_tintColor();
    // Both colours are still held here, so different addresses mean different objects and not one
    // address used twice. isEqual then shows that their values agree.
    EXPECT_NE(first, second);
    EXPECT_TRUE(first->isEqual(Value(second)));
    EXPECT_NE(widget_bargainShowtimeMutedColor(), widget_bargainShowtimeMutedColor());
    expectComponents({
        {"widget_tintColor", widget_tintColor, {0.89, 0.74, 0.41, 1}},
        {"widget_buttonTintColor", widget_buttonTintColor, {1, 1, 1, 0.5}},
        {"widget_regularShowtimeMutedColor", widget_regularShowtimeMutedColor, {0.05, 0.41, 0.75, 0.2}},
        {"widget_bargainShowtimeMutedColor", widget_bargainShowtimeMutedColor, {0.4, 0.5, 0.39, 0.4}},
        {"widget_pastShowtimeMutedColor", widget_pastShowtimeMutedColor, {0.4, 0.4, 0.4, 0.3}},
    });
}

class ShowtimeColors : public ModelTest {};

// A start in the past decides first, so a past bargain gets the same three colours as a past
// regular showing. Only then does the bargain flag count, and a showtime with no start is treated
// as not past.
TEST_F(ShowtimeColors, PastBeforeBargainBeforeRegular) {
    struct Case {
        const char* name;
        std::optional<double> offsetFromNow;  // seconds; none: no start
        bool bargain;
        UIColorRef background, muted, text;
    };
    // The expected colours are fetched once, while the table is built. They can be compared by
    // reference later because a role keeps returning the same object.
    const std::vector<Case> cases{
        {"past regular", -60, false, pastShowtimeColor(), pastShowtimeMutedColor(), pastShowtimeTextColor()},
        {"past bargain", -60, true, pastShowtimeColor(), pastShowtimeMutedColor(), pastShowtimeTextColor()},
        {"upcoming bargain", 60, true, bargianShowtimeColor(), bargianShowtimeMutedColor(), bargianShowtimeTextColor()},
        {"upcoming regular", 60, false, regularShowtimeColor(), regularShowtimeMutedColor(), regularShowtimeTextColor()},
        {"no start, regular", std::nullopt, false, regularShowtimeColor(), regularShowtimeMutedColor(),
         regularShowtimeTextColor()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Showtime showtime;
        // The condition tests whether an offset is present, not whether it is non-zero. An offset
        // of -60 puts the start one minute before kNow1970; with none, setTime is never called and
        // the showtime stays as constructed.
        if (c.offsetFromNow) showtime.setTime(NSDate::dateWithTimeIntervalSince1970(kNow1970 + *c.offsetFromNow));
        showtime.setIsBargain(c.bargain);
        EXPECT_EQ(showtime.backgroundColorForShowtime(), c.background);
        EXPECT_EQ(showtime.mutedColorForShowtime(), c.muted);
        EXPECT_EQ(showtime.textColorForShowtime(), c.text);
    }
}

}  // namespace
