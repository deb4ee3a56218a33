/*
 * Compares, shifts and words dates, formats durations, and reads and writes HTTP dates. The day,
 * week and year tests compare calendar fields, and the post and mail texts use them to choose a
 * form before asking for a formatter. Formatters are reused from the calling thread's dictionary
 * and brought to the current default time zone before they are handed out, while the process-wide
 * ones are used under a mutex. Floating-point durations become integers through one clamped
 * conversion before they are split or printed.
 */
#include "Utilities/NSDate+QVAdditions.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <unordered_map>

#include "Foundation/NSBundle.h"
#include "Foundation/NSCalendar.h"
#include "Foundation/NSLocale.h"
#include "Foundation/NSString.h"
#include "Foundation/NSThread.h"
#include "Foundation/NSTimeZone.h"

namespace NSDate_QVAdditions {

namespace {

// Alone this names the thread's general formatter; with a template appended it names that
// template's formatter. Empty templates are refused, so they cannot land on the general one.
constexpr char kDateFormatterKey[] = "com.kestrum.brivomobile.nsdate-qvadditions.nsdateformatter";
constexpr char kStyleFormattersKey[] = "com.kestrum.brivomobile.nsdate-qvadditions.datestringformatters";
constexpr char kTemplateLocaleKey[] = "com.kestrum.brivomobile.nsdate-qvadditions.nsdateformatter.locale";
// Seven days of exactly 24 hours, in seconds. dateWithDeltaWeeks steps calendar days instead.
constexpr NSTimeInterval kWeek = 604800;

std::shared_ptr<NSCalendar> calendar() { return NSCalendar::currentCalendar(); }

// Whole seconds toward zero, clamped so that absurd input cannot overflow.
int64_t truncated(double seconds) {
    // NaN would pass through the clamp, and casting it is undefined. Infinities also give 0, not
    // the limit.
    if (!std::isfinite(seconds)) return 0;
    // Just under 2^63 (about 9.22e18), so the cast stays in range.
    constexpr double limit = 9.0e18;
    return static_cast<int64_t>(std::clamp(seconds, -limit, limit));
}

// Only the units in the loop's list are compared. A unit asked for but not listed there would be
// fetched and then ignored, so extend the list together with the callers.
bool sameFields(NSCalendarUnit units, NSDate a, NSDate b) {
    const auto cal = calendar();
    const NSDateComponents x = cal->components_fromDate(units, a), y = cal->components_fromDate(units, b);
    for (NSCalendarUnit unit : {NSCalendarUnitEra, NSCalendarUnitYear, NSCalendarUnitMonth, NSCalendarUnitDay,
                                NSCalendarUnitWeekOfYear}) {
        if ((units & unit) && x.valueForComponent(unit) != y.valueForComponent(unit)) return false;
    }
    return true;
}

// Rebuilds the date from the requested day fields and the given clock time, which drops everything
// finer, fractions of a second included. If the calendar cannot build the result, the date comes
// back unchanged.
NSDate atTime(NSDate date, NSCalendarUnit dayUnits, int64_t hour, int64_t minute, int64_t second) {
    const auto cal = calendar();
    NSDateComponents c = cal->components_fromDate(dayUnits, date);
    // A request without the day unit means the whole month: 17 March becomes 1 March.
    if (!(dayUnits & NSCalendarUnitDay)) c.setDay(1);
    c.setHour(hour);
    c.setMinute(minute);
    c.setSecond(second);
    return cal->dateFromComponents(c).value_or(date);
}

// A cached formatter follows later changes of the default time zone, as a new one would.
void followDefaultTimeZone(NSDateFormatter& formatter) {
    const auto zone = NSTimeZone::defaultTimeZone();
    // The pointer test skips the fuller comparison in the common case, and the zone is set only
    // when it really differs.
    if (formatter.timeZone() != zone && !formatter.timeZone()->isEqualToTimeZone(*zone)) formatter.setTimeZone(zone);
}

// Returns the thread's own entry for the key, first storing a default T when the entry is new or
// holds another type. The reference points into the dictionary, and dateFormatterWithTemplate
// holds two at once, so adding a key must not move existing entries.
template <class T>
T& threadSlot(const std::string& key) {
    std::any& slot = NSThread::currentThread()->threadDictionary()[key];
    if (!std::any_cast<T>(&slot)) slot = T{};
    return *std::any_cast<T>(&slot);
}

}  // namespace

// ---- Days, weeks, years ---------------------------------------------------------------------------

bool isEqualToDay(NSDate date, NSDate other) {
    return sameFields(NSCalendarUnitEra | NSCalendarUnitYear | NSCalendarUnitMonth | NSCalendarUnitDay, date, other);
}
bool isEqualToWeek(NSDate date, NSDate other) {
    return sameFields(NSCalendarUnitYear | NSCalendarUnitWeekOfYear, date, other);
}
bool isEqualToYear(NSDate date, NSDate other) { return sameFields(NSCalendarUnitEra | NSCalendarUnitYear, date, other); }
bool inSameWeekAs(NSDate date, NSDate other) { return isEqualToWeek(date, other); }

NSDate dateWithDeltaDays(NSDate date, int64_t days) {
    // Stepping by calendar days keeps the clock time across a daylight-saving change, which adding
    // multiples of 86400 seconds would not. A step the calendar cannot make returns the date
    // unchanged.
    return calendar()->dateByAddingUnit_value_toDate_options(NSCalendarUnitDay, days, date).value_or(date);
}
NSDate dateWithDeltaWeeks(NSDate date, int64_t weeks) { return dateWithDeltaDays(date, weeks * 7); }

bool isToday(NSDate date) { return isEqualToDay(date, NSDate::date()); }
bool isFuture(NSDate date) { return date > NSDate::date(); }
// Goes by calendar day, not by elapsed time: at 00:10, a moment twenty minutes earlier was
// yesterday.
bool wasYesterday(NSDate date) { return isEqualToDay(date, dateWithDeltaDays(NSDate::date(), -1)); }
bool isThisWeek(NSDate date) { return isEqualToWeek(date, NSDate::date()); }
bool wasLastWeek(NSDate date) { return isEqualToWeek(date, dateWithDeltaWeeks(NSDate::date(), -1)); }
bool isNextWeek(NSDate date) { return isEqualToWeek(date, dateWithDeltaWeeks(NSDate::date(), 1)); }
bool wasLessThanAWeekAgo(NSDate date) {
    if (isFuture(date)) return false;
    // The comparison is strict, so a date exactly one week old gives false.
    return date > dateWithDeltaWeeks(NSDate::date(), -1);
}
// Shifts by a fixed number of seconds where wasLastWeek shifts by calendar days, so the two can
// differ near a week's edge when the clocks change.
bool lastWeek(NSDate date) { return inSameWeekAs(date, NSDate::date().dateByAddingTimeInterval(-kWeek)); }
bool thisWeek(NSDate date) { return inSameWeekAs(date, NSDate::date()); }
bool nextWeek(NSDate date) { return inSameWeekAs(date, NSDate::date().dateByAddingTimeInterval(kWeek)); }

std::optional<NSDate> dateAtWeekStart(NSDate date) {
    const auto interval = calendar()->rangeOfUnit_forDate(NSCalendarUnitWeekOfYear, date);
    if (!interval) return std::nullopt;
    return interval->start;
}

NSDate dateForBeginningOfDay(NSDate date) {
    return atTime(date, NSCalendarUnitYear | NSCalendarUnitMonth | NSCalendarUnitDay, 0, 0, 0);
}
NSDate dateForEndOfDay(NSDate date) {
    // The last whole second of the day: a moment at 23:59:59.5 is still later than this result.
    return atTime(date, NSCalendarUnitYear | NSCalendarUnitMonth | NSCalendarUnitDay, 23, 59, 59);
}
NSDate dateForBeginningOfMonth(NSDate date) { return atTime(date, NSCalendarUnitYear | NSCalendarUnitMonth, 0, 0, 0); }

std::string daysFromToday(NSDate date) {
    if (isToday(date)) return NSLocalizedString("Today");
    const float seconds = static_cast<float>(NSDate::date().timeIntervalSinceDate(date));
    // Counts started 24-hour spans, not calendar days. Two hours ago but before midnight gives
    // ceil(0.08) = 1, while 26 hours ago gives ceil(1.08) = 2, even though that moment may fall on
    // yesterday's date.
    const int64_t n = truncated(std::ceil(seconds / 86400.0f));
    return NSString::stringWithFormat(NSLocalizedString(n == 1 ? "%d Day Ago" : "%d Days Ago"), n);
}

// ---- Cached formatters and date texts ------------------------------------------------------------

std::shared_ptr<NSDateFormatter> dateFormatter() {
    // The same object goes to each caller on this thread, and a format stays set until the next
    // caller replaces it. Set the format right before use and do not rely on it after calling
    // another function here that uses this formatter.
    auto& formatter = threadSlot<std::shared_ptr<NSDateFormatter>>(kDateFormatterKey);
    if (!formatter) {
        formatter = std::make_shared<NSDateFormatter>();
        formatter->setLocale(NSLocale::autoupdatingCurrentLocale());
    }
    followDefaultTimeZone(*formatter);
    return formatter;
}

std::string dateStringFromDate_withDateStyle_timeStyle_isRelative(NSDate date, NSDateFormatterStyle dateStyle,
                                                                  NSDateFormatterStyle timeStyle, bool isRelative) {
    using Formatters = std::unordered_map<std::string, std::shared_ptr<NSDateFormatter>>;
    auto& formatters = threadSlot<Formatters>(kStyleFormattersKey);
    // One entry per combination: short date, no time, relative gives "1-0-1". Whatever is
    // configured below must be part of this key, since a cached formatter is not configured again.
    const std::string key = NSString::stringWithFormat("%lu-%lu-%d", static_cast<uint64_t>(dateStyle),
                                                       static_cast<uint64_t>(timeStyle), isRelative ? 1 : 0);
    auto& formatter = formatters[key];
    if (!formatter) {
        formatter = std::make_shared<NSDateFormatter>();
        formatter->setLocale(NSLocale::autoupdatingCurrentLocale());
        formatter->setDateStyle(dateStyle);
        formatter->setTimeStyle(timeStyle);
        formatter->setDoesRelativeDateFormatting(isRelative);
    }
    followDefaultTimeZone(*formatter);
    return formatter->stringFromDate(date);
}

std::string shortDateStringFromDateNoRel(NSDate date) {
    // Not relative, so the date is written out even where shortDateStringFromDate would use a word
    // such as "Yesterday".
    return dateStringFromDate_withDateStyle_timeStyle_isRelative(date, NSDateFormatterShortStyle,
                                                                 NSDateFormatterNoStyle, false);
}
std::string shortDateStringFromDate(NSDate date) {
    return dateStringFromDate_withDateStyle_timeStyle_isRelative(date, NSDateFormatterShortStyle,
                                                                 NSDateFormatterNoStyle, true);
}
std::string mediumDateStringFromDate(NSDate date) {
    return dateStringFromDate_withDateStyle_timeStyle_isRelative(date, NSDateFormatterMediumStyle,
                                                                 NSDateFormatterNoStyle, true);
}
std::string longDateStringFromDate(NSDate date) {
    return dateStringFromDate_withDateStyle_timeStyle_isRelative(date, NSDateFormatterLongStyle, NSDateFormatterNoStyle,
                                                                 true);
}
std::string shortTimeStringFromDate(NSDate date) {
    return dateStringFromDate_withDateStyle_timeStyle_isRelative(date, NSDateFormatterNoStyle,
                                                                 NSDateFormatterShortStyle, true);
}

std::string longDayStringFromDate(NSDate date) {
    const auto formatter = dateFormatter();
    // Set on each call because amPMStringFromDate leaves its own format on the same formatter, and
    // because the locale may have changed.
    formatter->setDateFormat(
        NSDateFormatter::dateFormatFromTemplate_options_locale("EEEE", 0, NSLocale::currentLocale()));
    return formatter->stringFromDate(date);
}

std::shared_ptr<NSDateFormatter> dateFormatterWithTemplate(std::string_view dateTemplate) {
    if (dateTemplate.empty()) return nullptr;
    const std::string formatterKey = kDateFormatterKey + std::string(dateTemplate);
    const std::string localeKey = kTemplateLocaleKey + std::string(dateTemplate);
    auto& formatter = threadSlot<std::shared_ptr<NSDateFormatter>>(formatterKey);
    auto& builtFor = threadSlot<std::string>(localeKey);
    const auto locale = NSLocale::currentLocale();
    // The pattern is derived from one locale, so a locale change needs a new pattern and not just
    // a new locale on the formatter. A new slot holds no formatter and is therefore built here
    // too.
    if (!formatter || builtFor != locale->localeIdentifier()) {
        formatter = std::make_shared<NSDateFormatter>();
        formatter->setLocale(locale);
        formatter->setDateFormat(NSDateFormatter::dateFormatFromTemplate_options_locale(dateTemplate, 0, locale));
        builtFor = locale->localeIdentifier();
    }
    followDefaultTimeZone(*formatter);
    return formatter;
}

// The template is not empty, so the returned pointer can be used without a null check.
std::string monthYearFromDate(NSDate date) { return dateFormatterWithTemplate("MMMM yyyy")->stringFromDate(date); }

std::optional<std::string> amPMStringFromDate(NSDate date) {
    const std::string format =
        NSDateFormatter::dateFormatFromTemplate_options_locale("hh:mma", 0, NSLocale::currentLocale());
    // In date patterns "a" stands for the day period. An "hh:mm a" pattern is cut to "a" and
    // yields "PM" in the afternoon; a 24-hour pattern such as "HH:mm" has no such letter and gives
    // nullopt.
    const size_t a = format.find('a');
    if (a == std::string::npos) return std::nullopt;
    const auto formatter = dateFormatter();
    formatter->setDateFormat(format.substr(a));
    return formatter->stringFromDate(date);
}

std::string shortStandardTimeStringFromDate(NSDate date) {
    static std::mutex mutex;
    // Allocated once and never freed, so it stays usable while other static objects are being
    // destroyed at exit.
    static const auto* formatter = new std::shared_ptr<NSDateFormatter>([] {
        auto f = std::make_shared<NSDateFormatter>();
        f->setLocale(NSLocale::currentLocale());
        f->setTimeStyle(NSDateFormatterShortStyle);
        return f;
    }());
    std::lock_guard lock(mutex);  // one formatter for the process: one user at a time
    // This can modify the shared formatter, so it has to stay inside the lock.
    followDefaultTimeZone(**formatter);
    return (*formatter)->stringFromDate(date);
}

std::string postTimeStringFromDate(NSDate date) {
    if (isToday(date)) return shortTimeStringFromDate(date);
    // Tested before the week, since yesterday usually lies in this week and would otherwise show
    // as a weekday. The medium style is relative, so this can read "Yesterday".
    if (wasYesterday(date)) return mediumDateStringFromDate(date);
    // The week test looks both ways, so a coming day of this week also shows as its weekday.
    if (thisWeek(date)) return longDayStringFromDate(date);
    return mediumDateStringFromDate(date);
}

std::string mailLikeDescriptionFromDate(NSDate date) {
    // Comes before the test for today, so a moment later today shows a date and not a time.
    if (isFuture(date)) return shortDateStringFromDateNoRel(date);
    if (isToday(date)) return shortTimeStringFromDate(date);
    // Yesterday is left to the last line, whose relative style can name it.
    if (wasLessThanAWeekAgo(date) && !wasYesterday(date)) return dayOfWeekFromDate(date);
    return shortDateStringFromDate(date);
}

// ---- Durations ----------------------------------------------------------------------------------

std::string stringWithDuration(double seconds) {
    const int64_t s = truncated(seconds);
    // For example 3725 gives h = 1, m = 2, r = 5 and "1:02:05", while 125 takes the short form
    // "2:05". Fractions are already cut, so 59.9 reads "0:59".
    const int64_t h = s / 3600, m = (s / 60) % 60, r = s % 60;
    if (s < 3600) return NSString::stringWithFormat(NSLocalizedString("%d:%02d"), s / 60, r);
    return NSString::stringWithFormat(NSLocalizedString("%d:%02d:%02d"), h, m, r);
}

std::string stringWithDurationSongWithHours(double seconds) {
    const int64_t s = truncated(seconds);
    if (s < 3600) return NSString::stringWithFormat(NSLocalizedString("%d:%02d"), s / 60, s % 60);
    // Seconds are dropped here, so 3725 reads "1:02", the same text that 62 seconds gives above.
    return NSString::stringWithFormat(NSLocalizedString("%d:%02d"), s / 3600, (s / 60) % 60);
}

std::string stringWithDurationRentalDuration(double seconds) {
    const int64_t s = truncated(seconds);
    const int64_t h = s / 3600, m = (s / 60) % 60;
    if (s < 3600) {
        if (m == 0) return NSLocalizedString("less than a minute");
        if (m == 1) {
            // With m == 1, s runs from 60 to 119: 61 to 104 read "about a minute", while 60 and
            // 105 to 119 read "1 minute".
            if (s >= 61 && s <= 104) return NSLocalizedString("about a minute");
            return NSString::stringWithFormat(NSLocalizedString("%d minute"), 1);
        }
        return NSString::stringWithFormat(NSLocalizedString("%d minutes"), m);
    }
    // Each singular and plural pairing is a complete key, so a translation can word the phrase as
    // a whole. 3660 picks "%d hour, %d minute" and 7320 picks "%d hours, %d minutes".
    const char* key = nullptr;
    if (s < 7200) key = m == 0 ? "%d hour" : m == 1 ? "%d hour, %d minute" : "%d hour, %d minutes";
    else key = m == 0 ? "%d hours" : m == 1 ? "%d hours, %d minute" : "%d hours, %d minutes";
    // The keys for m == 0 have a single placeholder, so they must be filled with the hours alone.
    if (m == 0) return NSString::stringWithFormat(NSLocalizedString(key), h);
    return NSString::stringWithFormat(NSLocalizedString(key), h, m);
}

std::optional<std::string> stringWithDurationRentalExpiration_shouldWarn_abbreviated(double seconds, bool* shouldWarn,
                                                                                   bool abbreviated) {
    // Single precision holds whole seconds exactly up to 16777216, about 194 days; longer times
    // are rounded before they are split.
    const float total = static_cast<float>(seconds);
    const int64_t d = truncated(total / 86400.0f);
    const int64_t h = truncated((total - static_cast<float>(d) * 86400.0f) / 3600.0f);
    // Set before the first return, so the caller gets the flag even when the text is nullopt.
    if (shouldWarn) *shouldWarn = d == 0;
    if (d == 0 && h == 0) {
        const int64_t n = truncated(total / 60.0f);
        if (n == 0) return std::nullopt;
        if (n == 1) return NSLocalizedString("1m Left");
        return NSString::stringWithFormat(NSLocalizedString("%dm Left"), n);
    }
    if (d == 0) {
        if (h == 1) return NSLocalizedString("Expires in 1 hour");
        return NSString::stringWithFormat(NSLocalizedString("Expires in %d hours"), h);
    }
    // A single leftover hour is not mentioned: 90000 seconds (1 day, 1 hour) reads "Expires in 1
    // day", while 100000 (1 day, 3 hours) reads "Expires in 1 day and 3 hours" unless abbreviated.
    if (!abbreviated && h >= 2) {
        if (d >= 2) return NSString::stringWithFormat(NSLocalizedString("Expires in %d days and %d hours"), d, h);
        return NSString::stringWithFormat(NSLocalizedString("Expires in 1 day and %d hours"), h);
    }
    if (d == 1) return NSLocalizedString("Expires in 1 day");
    return NSString::stringWithFormat(NSLocalizedString("Expires in %d days"), d);
}

std::string stringWithDurationLongMinutes(double seconds) {
    // Hours are not split off: 7265 gives "121 minutes".
    return NSString::stringWithFormat(NSLocalizedString("%d minutes"), truncated(seconds) / 60);
}

}  // namespace NSDate_QVAdditions

namespace NSDate_NSDateRFC1123 {

namespace {

// The process's HTTP-date formatters: English names, GMT. A formatter serves one thread at a time.
struct HTTPDateFormatters {
    // Guards all four formatters; hold it for every read or write through them.
    std::mutex mutex;
    std::shared_ptr<NSDateFormatter> imfFixdate, rfc850, asctime, writer;

    static std::shared_ptr<NSDateFormatter> make(const char* pattern) {
        auto formatter = std::make_shared<NSDateFormatter>();
        formatter->setLocale(NSLocale::localeWithLocaleIdentifier("en_US"));
        // The asctime form names no zone, so this setting decides how its time is read.
        formatter->setTimeZone(NSTimeZone::GMT());
        formatter->setDateFormat(pattern);
        return formatter;
    }
    // The first two patterns end in z to read the zone from the text. The writer quotes GMT as
    // fixed text, which is correct only because make sets its zone to GMT. The asctime pattern has
    // one space before the day, hence the collapsed text in dateFromRFC1123.
    HTTPDateFormatters()
        : imfFixdate(make("EEE',' dd MMM yyyy HH':'mm':'ss z")),
          rfc850(make("EEEE',' dd'-'MMM'-'yy HH':'mm':'ss z")),
          asctime(make("EEE MMM d HH':'mm':'ss yyyy")),
          writer(make("EEE',' dd MMM yyyy HH':'mm':'ss 'GMT'")) {}
};

HTTPDateFormatters& formatters() {
    static auto& shared = *new HTTPDateFormatters();
    return shared;
}

}  // namespace

std::optional<NSDate> dateFromRFC1123(std::string_view text) {
    if (text.empty()) return std::nullopt;
    // asctime pads a one-digit day with a space ("Nov  6"): read runs of spaces as one.
    std::string collapsed;
    collapsed.reserve(text.size());
    for (char c : text) {
        if (c == ' ' && !collapsed.empty() && collapsed.back() == ' ') continue;
        collapsed += c;
    }
    HTTPDateFormatters& f = formatters();
    std::lock_guard lock(f.mutex);
    // The first two forms are tried on the text as received; only asctime gets the collapsed copy.
    if (auto date = f.imfFixdate->dateFromString(text)) return date;
    if (auto date = f.rfc850->dateFromString(text)) return date;
    return f.asctime->dateFromString(collapsed);
}

std::string rfc1123String(NSDate date) {
    HTTPDateFormatters& f = formatters();
    std::lock_guard lock(f.mutex);
    return f.writer->stringFromDate(date);
}

}  // namespace NSDate_NSDateRFC1123

namespace NSDateComponents_QVAdditions {

NSDateComponents initWithDuration(float seconds) {
    NSDateComponents c;
    const int64_t whole = NSDate_QVAdditions::truncated(seconds);
    // For example 93784 gives day 1 and rest 7384, which splits into 2 hours, 3 minutes and 4
    // seconds.
    c.setDay(whole / 86400);
    const int64_t rest = whole % 86400;
    c.setHour(rest / 3600);
    c.setMinute((rest % 3600) / 60);
    c.setSecond(rest % 60);
    return c;
}

NSDateComponents initWithCMTime(int64_t value, int32_t timescale) {
    // A zero or negative timescale counts as no time, which also avoids dividing by zero.
    // Converting to double first keeps the fraction: 900 / 600 is 1.5, later cut to 1 second.
    const double seconds = timescale > 0 ? static_cast<double>(value) / timescale : 0.0;
    return initWithDuration(static_cast<float>(seconds));
}

}  // namespace NSDateComponents_QVAdditions
