#pragma once

#include "UIKit/UIColor.h"

// The application's palette: one accessor per colour role, asked by every screen instead of making
// colours of its own.
//
// Each accessor that makes a colour makes it once, on its first call (from any thread), and answers
// that same object for the rest of the process; the colours are never released. The accessors that
// share another role's colour make none of their own and answer the other accessor's object, so the
// two calls give the identical colour.
//
// The `WithFocus` variants and the `_iOS` accessors belong to a scheme in which a focused item or a
// dark appearance could get a colour of its own; here there is one colour per role and the focus
// argument changes nothing.
namespace UIColor_PJTheme {

// Window tint and the screens' accent colour (RGB 0.89 / 0.74 / 0.41).
UIColorRef appTintColor();
// Tint of the phone movie page's section control (white 0.6).
UIColorRef segmentedControlTintColor();
// Window and screen backgrounds, cells (the platform's black).
UIColorRef backgroundColor();
// Titles and main text (the platform's white).
UIColorRef colorForMainText();
// Secondary text: ordinals, release dates, critics percentages, metadata, empty states (white 0.68).
UIColorRef colorForSubtitleText();
// Title under a poster; score text of the reviews header (white 0.88).
UIColorRef colorForPosterText();
// The "exclusive" band of a poster (RGB 0.95 / 0.6 / 0.24) and the text on it (the platform's black).
UIColorRef colorForExclusive();
UIColorRef colorForExclusiveText();
// "Pre-order" labels (RGB 254 / 149 / 30 of 255).
UIColorRef colorForPreorders();
// A selected table row (white 0.21).
UIColorRef selectedBackgroundColor();
// Separator lines: the same object as _colorForSeparator_iOS (white 0.21).
UIColorRef colorForSeparator();
UIColorRef _colorForSeparator_iOS();

// A showtime bar's background (white 0.16) and its elapsed-time fill (white 0.13).
UIColorRef movieShowtimesViewBackgroundColor();
UIColorRef movieShowtimesViewProgressColor();
// Segment, muted and label colours of an upcoming regular showtime, a past one and a bargain one.
UIColorRef regularShowtimeColor();
UIColorRef regularShowtimeMutedColor();
UIColorRef regularShowtimeTextColor();
UIColorRef pastShowtimeColor();
UIColorRef pastShowtimeMutedColor();
UIColorRef pastShowtimeTextColor();
UIColorRef bargianShowtimeColor();
UIColorRef bargianShowtimeMutedColor();
UIColorRef bargianShowtimeTextColor();

// Theater names: the same object as appTintColor.
UIColorRef theaterTitleLabelColor();

// The release calendar: the current week's decoration (white 0.16), week headers (white 0.14) and
// the current week's header (white 0.26).
UIColorRef backgroundColorForDecoratorView();
UIColorRef backgroundColorForHeader();
UIColorRef backgroundColorForHeaderThisWeek();

// Month text of a calendar header (white 0.31; the current week's white 0.62).
UIColorRef colorForMonthText();
UIColorRef colorForMonthTextWithFocus(bool focused);
UIColorRef _colorForMonthText_iOS();
UIColorRef colorForMonthTextThisWeek();
UIColorRef colorForMonthTextThisWeekWithFocus(bool focused);
UIColorRef _colorForMonthTextThisWeek_iOS();
// Date text: the month text's colours.
UIColorRef colorForDateText();
UIColorRef colorForDateTextWithFocus(bool focused);
UIColorRef colorForDateTextThisWeek();
UIColorRef colorForDateTextThisWeekWithFocus(bool focused);
// Day text (white 0.47). The current week's is a dark blue-grey (RGB 0.14 / 0.18 / 0.23): that week
// is marked by its header's background, not by brighter text.
UIColorRef colorForDayText();
UIColorRef colorForDayTextWithFocus(bool focused);
UIColorRef _colorForDayText_iOS();
UIColorRef colorForDayTextThisWeek();
UIColorRef colorForDayTextThisWeekWithFocus(bool focused);
UIColorRef _colorForDayTextThisWeek_iOS();
// The calendar's chevron (RGB 0.08 / 0.1 / 0.1, alpha 0.9); the current week uses the same one.
UIColorRef colorForCalendarChevron();
UIColorRef colorForCalendarChevronWithFocus(bool focused);
UIColorRef _colorForCalendarChevron_iOS();
UIColorRef colorForCalendarChevronThisWeek();
UIColorRef colorForCalendarChevronThisWeekWithFocus(bool focused);

// Border under the critic reviews screen's navigation bar (white 1, alpha 0.2).
UIColorRef colorForRottenTomatoesNavBorder();
// Titles of horizontal strips (the platform's white).
UIColorRef colorForSwooshTitleText();
// The star of the empty favourites placeholder (white 0.21).
UIColorRef tintColorForNoFavoritesStar();

// Whether the dark appearance is on: never, this platform has no appearance switching.
bool _isDarkMode();

}  // namespace UIColor_PJTheme

// The palette of a compact showtimes presentation. Unlike the theme above, every call makes a new
// colour object.
namespace UIColor_PJWidgetTheme {

UIColorRef widget_tintColor();
UIColorRef widget_buttonTintColor();
UIColorRef widget_textColor();
UIColorRef widget_movieShowtimesViewBackgroundColor();
UIColorRef widget_regularShowtimeColor();
UIColorRef widget_regularShowtimeMutedColor();
UIColorRef widget_regularShowtimeTextColor();
UIColorRef widget_pastShowtimeColor();
UIColorRef widget_pastShowtimeMutedColor();
UIColorRef widget_pastShowtimeTextColor();
UIColorRef widget_bargianShowtimeColor();
UIColorRef widget_bargainShowtimeMutedColor();
UIColorRef widget_bargianShowtimeTextColor();

}  // namespace UIColor_PJWidgetTheme
