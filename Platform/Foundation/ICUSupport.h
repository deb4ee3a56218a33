#pragma once

// Private glue between the Foundation stand-ins and ICU. Only the date, locale and number
// classes include it; it is not part of the layer's public surface.

#include <unicode/calendar.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Foundation/NSDate.h"

namespace icu_support {

inline icu::UnicodeString toUnicode(std::string_view utf8) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
}

inline std::string toUTF8(const icu::UnicodeString& s) {
    std::string out;
    s.toUTF8String(out);
    return out;
}

// ICU counts milliseconds since 1970; NSDate counts seconds since 2001.
inline UDate toUDate(NSDate date) { return date.timeIntervalSince1970() * 1000.0; }
inline NSDate fromUDate(UDate ms) { return NSDate::dateWithTimeIntervalSince1970(ms / 1000.0); }

// The ICU locale for a Foundation identifier ("en_US", "de-DE", "fr_FR@calendar=..."), with the
// Gregorian calendar forced: every stand-in here computes in the Gregorian calendar.
icu::Locale gregorianLocale(std::string_view icuName);

// A new Gregorian calendar for a locale and zone, with the platform's choices for wall times
// that a DST change skips (moved forward by the gap) or repeats (the first occurrence).
std::unique_ptr<icu::Calendar> makeCalendar(const icu::Locale& locale, const icu::TimeZone& zone);

enum class DateSymbols {
    Weekdays,
    ShortWeekdays,
    VeryShortWeekdays,
    StandaloneWeekdays,
    ShortStandaloneWeekdays,
    Months,
    ShortMonths,
    VeryShortMonths,
    StandaloneMonths,
    ShortStandaloneMonths,
    DayPeriods,  // AM, PM
};
// Names of weekdays (Sunday first), months (January first) or day periods in a locale.
std::vector<std::string> dateSymbols(const icu::Locale& locale, DateSymbols kind);

}  // namespace icu_support
