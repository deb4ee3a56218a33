/*
 * Makes the colours that the screens ask for by role. In the theme namespace a macro writes most
 * accessors, each holding its own colour after the first call, while the others forward to one of
 * these and share its object. The widget namespace has plain functions that build a colour on
 * every call. Both rely on the two small helpers, white() for greys and rgb() for the rest.
 */
#include "UIColor+PJTheme.h"

namespace {

// Opaque unless an alpha is given; w runs from 0, black, to 1, white.
UIColorRef white(CGFloat w, CGFloat alpha = 1) { return UIColor::colorWithWhite_alpha(w, alpha); }
// Channels are fractions from 0 to 1, so values on a 255 scale are divided first: 149.0 / 255
// gives about 0.58, where the integer division 149 / 255 would give 0.
UIColorRef rgb(CGFloat r, CGFloat g, CGFloat b, CGFloat alpha = 1) {
    return UIColor::colorWithRed_green_blue_alpha(r, g, b, alpha);
}

}  // namespace

// A building accessor: its colour is made by the first call (function-local statics are initialised
// once, whichever thread comes first) and kept for the life of the process, so that screens on
// worker threads at exit never see it destroyed.
#define PJ_THEME_COLOR(name, expr)                                  \
    UIColorRef name() {                                             \
        static const auto* color = new UIColorRef(expr);            \
        return *color;                                              \
    }

namespace UIColor_PJTheme {

// Commas inside the parentheses of rgb() don't split the macro's arguments, so the whole call
// arrives as expr. It is evaluated on the first call to appTintColor(), and later calls return the
// stored pointer.
PJ_THEME_COLOR(appTintColor, rgb(0.89, 0.74, 0.41))
PJ_THEME_COLOR(segmentedControlTintColor, white(0.6))
PJ_THEME_COLOR(backgroundColor, UIColor::blackColor())
PJ_THEME_COLOR(colorForMainText, UIColor::whiteColor())
PJ_THEME_COLOR(colorForSubtitleText, white(0.68))
PJ_THEME_COLOR(colorForPosterText, white(0.88))
PJ_THEME_COLOR(colorForExclusive, rgb(0.95, 0.6, 0.24))
PJ_THEME_COLOR(colorForExclusiveText, UIColor::blackColor())
PJ_THEME_COLOR(colorForPreorders, rgb(254.0 / 255, 149.0 / 255, 30.0 / 255))
PJ_THEME_COLOR(selectedBackgroundColor, white(0.21))
UIColorRef colorForSeparator() { return _colorForSeparator_iOS(); }
// The accessor above can call this one before its definition because the header declares both.
PJ_THEME_COLOR(_colorForSeparator_iOS, white(0.21))

PJ_THEME_COLOR(movieShowtimesViewBackgroundColor, white(0.16))
PJ_THEME_COLOR(movieShowtimesViewProgressColor, white(0.13))
PJ_THEME_COLOR(regularShowtimeColor, rgb(0.15, 0.56, 1.0))
PJ_THEME_COLOR(regularShowtimeMutedColor, rgb(0.15, 0.21, 0.27))
PJ_THEME_COLOR(regularShowtimeTextColor, rgb(0.32, 0.66, 1.0))
PJ_THEME_COLOR(pastShowtimeColor, white(0.34))
PJ_THEME_COLOR(pastShowtimeMutedColor, white(0.21))
PJ_THEME_COLOR(pastShowtimeTextColor, white(0.47))
PJ_THEME_COLOR(bargianShowtimeColor, rgb(0.36, 0.66, 0.33))
PJ_THEME_COLOR(bargianShowtimeMutedColor, rgb(0.2, 0.26, 0.19))
PJ_THEME_COLOR(bargianShowtimeTextColor, rgb(0.38, 0.78, 0.5))

UIColorRef theaterTitleLabelColor() { return appTintColor(); }

// These greys depend on their order: the week header at 0.14 is the darkest, the decoration is
// 0.16, and the current week's header at 0.26 stands out from both.
PJ_THEME_COLOR(backgroundColorForDecoratorView, white(0.16))
PJ_THEME_COLOR(backgroundColorForHeader, white(0.14))
PJ_THEME_COLOR(backgroundColorForHeaderThisWeek, white(0.26))

UIColorRef colorForMonthText() { return colorForMonthTextWithFocus(false); }
// The parameter has no name because it isn't read; true and false give the same object.
UIColorRef colorForMonthTextWithFocus(bool) { return _colorForMonthText_iOS(); }
PJ_THEME_COLOR(_colorForMonthText_iOS, white(0.31))
UIColorRef colorForMonthTextThisWeek() { return colorForMonthTextThisWeekWithFocus(false); }
UIColorRef colorForMonthTextThisWeekWithFocus(bool) { return _colorForMonthTextThisWeek_iOS(); }
// Twice the grey level of the ordinary month text, 0.62 against 0.31.
PJ_THEME_COLOR(_colorForMonthTextThisWeek_iOS, white(0.62))

UIColorRef colorForDateText() { return colorForMonthText(); }
// Passes the focus on instead of dropping it, so date text keeps following the month text if that
// ever depends on focus.
UIColorRef colorForDateTextWithFocus(bool focused) { return colorForMonthTextWithFocus(focused); }
UIColorRef colorForDateTextThisWeek() { return colorForMonthTextThisWeek(); }
UIColorRef colorForDateTextThisWeekWithFocus(bool focused) { return colorForMonthTextThisWeekWithFocus(focused); }

// Day text has its own colours, unlike date text, so a change to the month colours doesn't reach
// it.
UIColorRef colorForDayText() { return colorForDayTextWithFocus(false); }
UIColorRef colorForDayTextWithFocus(bool) { return _colorForDayText_iOS(); }
PJ_THEME_COLOR(_colorForDayText_iOS, white(0.47))
UIColorRef colorForDayTextThisWeek() { return colorForDayTextThisWeekWithFocus(false); }
UIColorRef colorForDayTextThisWeekWithFocus(bool) { return _colorForDayTextThisWeek_iOS(); }
// Darker than the ordinary day text at 0.47, so swapping the two accessors would reverse which
// week reads as dimmed.
PJ_THEME_COLOR(_colorForDayTextThisWeek_iOS, rgb(0.14, 0.18, 0.23))

UIColorRef colorForCalendarChevron() { return colorForCalendarChevronWithFocus(false); }
UIColorRef colorForCalendarChevronWithFocus(bool) { return _colorForCalendarChevron_iOS(); }
// The only colour of the calendar that isn't opaque: at alpha 0.9 a little of what lies behind
// shows through.
PJ_THEME_COLOR(_colorForCalendarChevron_iOS, rgb(0.08, 0.1, 0.1, 0.9))
UIColorRef colorForCalendarChevronThisWeek() { return colorForCalendarChevronThisWeekWithFocus(false); }
// The current week keeps the ordinary chevron.
UIColorRef colorForCalendarChevronThisWeekWithFocus(bool) { return _colorForCalendarChevron_iOS(); }

// White at alpha 0.2 takes its final shade from the background: over black it looks like a grey of
// about 0.2.
PJ_THEME_COLOR(colorForRottenTomatoesNavBorder, white(1.0, 0.2))
PJ_THEME_COLOR(colorForSwooshTitleText, UIColor::whiteColor())
PJ_THEME_COLOR(tintColorForNoFavoritesStar, white(0.21))

bool _isDarkMode() { return false; }

}  // namespace UIColor_PJTheme

#undef PJ_THEME_COLOR

namespace UIColor_PJWidgetTheme {

// Repeats the components of appTintColor() without calling it, so a change to the tint has to be
// made in both places.
UIColorRef widget_tintColor() { return rgb(0.89, 0.74, 0.41); }
UIColorRef widget_buttonTintColor() { return white(1.0, 0.5); }
UIColorRef widget_textColor() { return white(0.9); }
UIColorRef widget_movieShowtimesViewBackgroundColor() { return white(0.48, 0.2); }
UIColorRef widget_regularShowtimeColor() { return rgb(0.55, 0.76, 1.0); }
// The muted colours of this palette are translucent, here alpha 0.2, whereas the theme's are
// opaque; their look therefore depends on the view beneath.
UIColorRef widget_regularShowtimeMutedColor() { return rgb(0.05, 0.41, 0.75, 0.2); }
UIColorRef widget_regularShowtimeTextColor() { return rgb(0.75, 0.96, 1.0); }
UIColorRef widget_pastShowtimeColor() { return white(0.6); }
UIColorRef widget_pastShowtimeMutedColor() { return white(0.4, 0.3); }
UIColorRef widget_pastShowtimeTextColor() { return white(0.8); }
// The same numbers as the theme's bargianShowtimeColor(), and the text colour below matches its
// counterpart too; of the bargain colours only the muted one differs.
UIColorRef widget_bargianShowtimeColor() { return rgb(0.36, 0.66, 0.33); }
UIColorRef widget_bargainShowtimeMutedColor() { return rgb(0.4, 0.5, 0.39, 0.4); }
UIColorRef widget_bargianShowtimeTextColor() { return rgb(0.38, 0.78, 0.5); }

}  // namespace UIColor_PJWidgetTheme
