/*
 * Wraps ICU calls so that the date and locale classes get Gregorian locales, ready calendars and
 * UTF-8 name lists. A caller first turns an identifier into a locale, then passes it on to build a
 * calendar or to look up names. Nothing is cached or shared between calls, and an ICU failure
 * leads to a fallback or an empty list instead of an exception.
 */
#include "Foundation/ICUSupport.h"

#include <unicode/dtfmtsym.h>
#include <unicode/gregocal.h>

namespace icu_support {

icu::Locale gregorianLocale(std::string_view icuName) {
    icu::Locale locale(std::string(icuName).c_str());
    UErrorCode status = U_ZERO_ERROR;
    locale.setKeywordValue("calendar", "gregorian", status);
    return locale;
}

// ICU functions do nothing when handed a status that already holds a failure, so it is reset
// before the second try with the root locale.
std::unique_ptr<icu::Calendar> makeCalendar(const icu::Locale& locale, const icu::TimeZone& zone) {
    UErrorCode status = U_ZERO_ERROR;
    auto calendar = std::make_unique<icu::GregorianCalendar>(zone, locale, status);
    if (U_FAILURE(status)) {
        status = U_ZERO_ERROR;
        calendar = std::make_unique<icu::GregorianCalendar>(zone, icu::Locale::getRoot(), status);
    }
    // With clocks going from 02:00 to 03:00, a skipped 02:30 becomes 03:30.
    calendar->setSkippedWallTimeOption(UCAL_WALLTIME_LAST);
    calendar->setRepeatedWallTimeOption(UCAL_WALLTIME_FIRST);
    return calendar;
}

std::vector<std::string> dateSymbols(const icu::Locale& locale, DateSymbols kind) {
    UErrorCode status = U_ZERO_ERROR;
    icu::DateFormatSymbols symbols(locale, status);
    if (U_FAILURE(status)) return {};
    using S = icu::DateFormatSymbols;
    // The ICU getter sets the count, and the array it returns belongs to `symbols`, so the names
    // are copied out before this function returns.
    int32_t count = 0;
    const icu::UnicodeString* names = nullptr;
    bool weekdays = false;
    switch (kind) {
        case DateSymbols::Weekdays: names = symbols.getWeekdays(count, S::FORMAT, S::WIDE), weekdays = true; break;
        case DateSymbols::ShortWeekdays:
            names = symbols.getWeekdays(count, S::FORMAT, S::ABBREVIATED), weekdays = true;
            break;
        case DateSymbols::VeryShortWeekdays:
            names = symbols.getWeekdays(count, S::STANDALONE, S::NARROW), weekdays = true;
            break;
        case DateSymbols::StandaloneWeekdays:
            names = symbols.getWeekdays(count, S::STANDALONE, S::WIDE), weekdays = true;
            break;
        case DateSymbols::ShortStandaloneWeekdays:
            names = symbols.getWeekdays(count, S::STANDALONE, S::ABBREVIATED), weekdays = true;
            break;
        case DateSymbols::Months: names = symbols.getMonths(count, S::FORMAT, S::WIDE); break;
        case DateSymbols::ShortMonths: names = symbols.getMonths(count, S::FORMAT, S::ABBREVIATED); break;
        case DateSymbols::VeryShortMonths: names = symbols.getMonths(count, S::STANDALONE, S::NARROW); break;
        case DateSymbols::StandaloneMonths: names = symbols.getMonths(count, S::STANDALONE, S::WIDE); break;
        case DateSymbols::ShortStandaloneMonths: names = symbols.getMonths(count, S::STANDALONE, S::ABBREVIATED); break;
        case DateSymbols::DayPeriods: names = symbols.getAmPmStrings(count); break;
    }
    std::vector<std::string> out;
    // ICU's weekday arrays are indexed by UCAL_SUNDAY (1) .. UCAL_SATURDAY (7); slot 0 is empty.
    for (int32_t i = weekdays ? 1 : 0; names && i < count; ++i) out.push_back(toUTF8(names[i]));
    return out;
}

}  // namespace icu_support
