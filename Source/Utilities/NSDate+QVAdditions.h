#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Foundation/NSDate.h"
#include "Foundation/NSDateComponents.h"
#include "Foundation/NSDateFormatter.h"

// Date arithmetic and date texts for the framework's screens. "Now" is NSDate::date(); the calendar
// is the current calendar (current locale, default time zone). Formatters are never made per call:
// each thread keeps its own in its thread dictionary (general, per style combination, per template),
// and the HTTP-date and short-time formatters exist once per process.
//
// Texts are keys of the main bundle's default string table looked up with an empty value (an
// untranslated key shows as its own text), then filled with the numbers.
namespace NSDate_QVAdditions {

// ---- Days, weeks, years ---------------------------------------------------------------------------

// Same era, year, month and day.
bool isEqualToDay(NSDate date, NSDate other);
// Same calendar year and week-of-year number (31 December and 1 January of one week differ).
bool isEqualToWeek(NSDate date, NSDate other);
// Same era and year.
bool isEqualToYear(NSDate date, NSDate other);
// Same calendar year and week-of-year number.
bool inSameWeekAs(NSDate date, NSDate other);
NSDate dateWithDeltaDays(NSDate date, int64_t days);
NSDate dateWithDeltaWeeks(NSDate date, int64_t weeks);

bool isToday(NSDate date);
bool isFuture(NSDate date);
bool wasYesterday(NSDate date);
bool isThisWeek(NSDate date);
bool wasLastWeek(NSDate date);
bool isNextWeek(NSDate date);
// False for a future date; else whether it is later than one week before now.
bool wasLessThanAWeekAgo(NSDate date);
// inSameWeekAs the moment 604800 seconds before now, now, 604800 seconds after now.
bool lastWeek(NSDate date);
bool thisWeek(NSDate date);
bool nextWeek(NSDate date);

// The start of the week that contains the date; nullopt when the calendar cannot tell.
std::optional<NSDate> dateAtWeekStart(NSDate date);
// The date's day at 00:00:00, at 23:59:59; the first of its month at 00:00:00.
NSDate dateForBeginningOfDay(NSDate date);
NSDate dateForEndOfDay(NSDate date);
NSDate dateForBeginningOfMonth(NSDate date);
// "Today" for today, else "%d Day Ago" / "%d Days Ago" with n = ceil(seconds since the date / 86400)
// computed in single precision (a future date gives 0 or less, with the plural format).
std::string daysFromToday(NSDate date);

// ---- Cached formatters and date texts ------------------------------------------------------------

// The thread's general formatter (auto-updating current locale); callers set its format each time.
std::shared_ptr<NSDateFormatter> dateFormatter();
// The date with the thread's formatter for the styles and relative flag.
std::string dateStringFromDate_withDateStyle_timeStyle_isRelative(NSDate date, NSDateFormatterStyle dateStyle,
                                                                  NSDateFormatterStyle timeStyle, bool isRelative);
std::string shortDateStringFromDateNoRel(NSDate date);
std::string shortDateStringFromDate(NSDate date);
std::string mediumDateStringFromDate(NSDate date);
std::string longDateStringFromDate(NSDate date);
std::string shortTimeStringFromDate(NSDate date);
// The weekday name (template "EEEE").
std::string longDayStringFromDate(NSDate date);
inline std::string dayOfWeekFromDate(NSDate date) { return longDayStringFromDate(date); }
// The thread's formatter for a template in the current locale, rebuilt when the locale has changed;
// nullptr for an empty template.
std::shared_ptr<NSDateFormatter> dateFormatterWithTemplate(std::string_view dateTemplate);
// Template "MMMM yyyy".
std::string monthYearFromDate(NSDate date);
// The day period ("PM") from the locale's "hh:mma" format; nullopt where the time has no day period.
std::optional<std::string> amPMStringFromDate(NSDate date);
// The process-wide short-time formatter (current locale when first used).
std::string shortStandardTimeStringFromDate(NSDate date);
// Today: the time; yesterday: medium date; this week: the weekday; else medium date.
std::string postTimeStringFromDate(NSDate date);
// Future: short date; today: the time; under a week ago and not yesterday: the weekday; else the
// relative short date.
std::string mailLikeDescriptionFromDate(NSDate date);

// ---- Durations ----------------------------------------------------------------------------------

// "%d:%02d" (minutes, seconds) below an hour, else "%d:%02d:%02d".
std::string stringWithDuration(double seconds);
// "%d:%02d" with minutes and seconds below an hour, with hours and minutes from an hour on.
std::string stringWithDurationSongWithHours(double seconds);
inline std::string downloadDurationStringFromTime_Phone(double seconds) { return stringWithDuration(seconds); }
std::string stringWithDurationRentalDuration(double seconds);
inline std::string downloadDurationStringFromTime(double seconds) { return stringWithDurationRentalDuration(seconds); }
// "Expires in %d days and %d hours", "Expires in 1 hour", "%dm Left"...; nullopt under a minute.
// shouldWarn, when given, is set to whether less than one whole day is left.
std::optional<std::string> stringWithDurationRentalExpiration_shouldWarn_abbreviated(double seconds, bool* shouldWarn,
                                                                                   bool abbreviated);
inline std::optional<std::string> stringWithDurationRentalExpiration_shouldWarn(double seconds, bool* shouldWarn) {
    return stringWithDurationRentalExpiration_shouldWarn_abbreviated(seconds, shouldWarn, false);
}
// "%d minutes" with the whole minutes.
std::string stringWithDurationLongMinutes(double seconds);

}  // namespace NSDate_QVAdditions

// HTTP dates (RFC 9110): read in its three forms, written as IMF-fixdate.
namespace NSDate_NSDateRFC1123 {

// Tries IMF-fixdate ("Sun, 06 Nov 1994 08:49:37 GMT"), RFC 850 ("Sunday, 06-Nov-94 08:49:37 GMT")
// and asctime ("Sun Nov  6 08:49:37 1994", read as GMT) in that order; nullopt when none reads.
std::optional<NSDate> dateFromRFC1123(std::string_view text);
// IMF-fixdate: "Sun, 06 Nov 1994 08:49:37 GMT".
std::string rfc1123String(NSDate date);

}  // namespace NSDate_NSDateRFC1123

namespace NSDateComponents_QVAdditions {

// Day = seconds / 86400, then hour, minute and second of the whole seconds modulo 86400; a negative
// duration gives negative fields.
NSDateComponents initWithDuration(float seconds);
// A media time (value / timescale seconds).
NSDateComponents initWithCMTime(int64_t value, int32_t timescale);

}  // namespace NSDateComponents_QVAdditions
