/*
 * Writes dates as text and reads them back through ICU, from either an explicit pattern or a pair
 * of date and time styles. The setters only record a choice and drop the ICU objects built from
 * the old one; format() builds them again at the next use. Both directions call format() first,
 * because it also prepares the scratch calendar that parsing and the relative day words work in.
 * These cached objects change inside const methods and no lock guards them here, so one formatter
 * must not be used by two threads at once.
 */
#include "Foundation/NSDateFormatter.h"

#include <unicode/dtptngen.h>
#include <unicode/reldatefmt.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/uchar.h>
#include <unicode/uloc.h>
#include <unicode/ures.h>

#include <map>
#include <mutex>

#include "Foundation/ICUSupport.h"
#include "Foundation/NSCalendar.h"
#include "Foundation/NSLocale.h"
#include "Foundation/NSTimeZone.h"

using icu_support::toUnicode;
using icu_support::toUTF8;

namespace {

icu::DateFormat::EStyle icuStyle(NSDateFormatterStyle style) {
    switch (style) {
        case NSDateFormatterStyle::NoStyle: return icu::DateFormat::kNone;
        case NSDateFormatterStyle::ShortStyle: return icu::DateFormat::kShort;
        case NSDateFormatterStyle::MediumStyle: return icu::DateFormat::kMedium;
        case NSDateFormatterStyle::LongStyle: return icu::DateFormat::kLong;
        case NSDateFormatterStyle::FullStyle: return icu::DateFormat::kFull;
    }
    // A value outside the cases above counts as no style.
    return icu::DateFormat::kNone;
}

// Pattern generators are costly to build; one per locale, shared under a lock.
std::string bestPattern(const std::string& localeName, std::string_view skeleton) {
    static std::mutex mutex;
    static auto& generators = *new std::map<std::string, std::unique_ptr<icu::DateTimePatternGenerator>>();
    // Held through getBestPattern as well, not just the lookup: that call isn't const and works in
    // the shared generator's own state.
    std::lock_guard lock(mutex);
    auto& generator = generators[localeName];
    UErrorCode status = U_ZERO_ERROR;
    if (!generator) {
        generator.reset(icu::DateTimePatternGenerator::createInstance(icu_support::gregorianLocale(localeName), status));
        if (U_FAILURE(status)) {
            // The map keeps an empty entry, so the next call for this locale tries again;
            // meanwhile the template itself serves as the pattern.
            generator.reset();
            return std::string(skeleton);
        }
    }
    // Field widths follow the template ("hh" stays "hh", "yyyy" stays "yyyy"), as on the platform.
    const icu::UnicodeString pattern =
        generator->getBestPattern(toUnicode(skeleton), UDATPG_MATCH_ALL_FIELDS_LENGTH, status);
    return U_SUCCESS(status) ? toUTF8(pattern) : std::string(skeleton);
}

// The locale's way of joining a date and a time ("{1} 'at' {0}" in English), for relative days:
// the "at time" patterns where the locale or one of its parents has them, else the plain ones.
icu::UnicodeString dateTimeGlue(const icu::Locale& locale, NSDateFormatterStyle dateStyle) {
    // Full, long, medium, short: the reverse of our style numbers.
    const int32_t index = 4 - static_cast<int32_t>(dateStyle);
    // The base name has no keywords, so the walk up the parents is plain: "en_US", then "en", then
    // the empty name, opened as "root". The whole chain is searched for the first key before the
    // second is tried.
    std::string name = locale.getBaseName();
    for (const char* key : {"DateTimePatterns%atTime", "DateTimePatterns"}) {
        for (std::string current = name;;) {
            // One status runs through the whole chain of lookups: after a failure the later ICU
            // calls do nothing, so a single check below covers them all.
            UErrorCode status = U_ZERO_ERROR;
            UResourceBundle* bundle = ures_open(nullptr, current.empty() ? "root" : current.c_str(), &status);
            UResourceBundle* calendar = ures_getByKey(bundle, "calendar", nullptr, &status);
            UResourceBundle* gregorian = ures_getByKey(calendar, "gregorian", nullptr, &status);
            UResourceBundle* patterns = ures_getByKey(gregorian, key, nullptr, &status);
            icu::UnicodeString glue;
            // The plain table holds the time and date patterns first, then the four glues.
            const int32_t slot = std::string_view(key) == "DateTimePatterns" ? 9 + index : index;
            // The medium style has index 2, which is slot 2 in the "at time" table and slot 11 in
            // the plain one. The size check passes over a table too short to have that slot.
            if (U_SUCCESS(status) && slot < ures_getSize(patterns)) {
                int32_t length = 0;
                const UChar* text = ures_getStringByIndex(patterns, slot, &length, &status);
                // The text belongs to the bundle, so it is copied before the bundles are closed.
                if (U_SUCCESS(status)) glue = icu::UnicodeString(text, length);
            }
            // Closed from the innermost outwards, on success and failure alike; a lookup that
            // failed early leaves null pointers, which are skipped.
            for (UResourceBundle* b : {patterns, gregorian, calendar, bundle})
                if (b) ures_close(b);
            if (!glue.isEmpty()) return glue;
            // The empty name was just tried as the root, where the chain ends.
            if (current.empty()) break;
            char parent[ULOC_FULLNAME_CAPACITY] = {};
            UErrorCode parentStatus = U_ZERO_ERROR;
            uloc_getParent(current.c_str(), parent, sizeof parent, &parentStatus);
            // When the parent can't be found, the walk goes straight to the root.
            current = U_SUCCESS(parentStatus) ? parent : "";
        }
    }
    return icu::UnicodeString(u"{1}, {0}");
}

}  // namespace

// What the relative day text needs besides the pattern formatter, built on first use. Without a
// time style, time stays null and glue stays empty, and the day word stands alone.
struct NSDateFormatter::Relative {
    std::unique_ptr<icu::RelativeDateTimeFormatter> words;
    std::unique_ptr<icu::DateFormat> time;
    icu::UnicodeString glue;
};

NSDateFormatter::NSDateFormatter()
    : locale_(NSLocale::currentLocale()), timeZone_(NSTimeZone::defaultTimeZone()) {}

// Defined here, where Relative is a complete type, as the deletion of relativeParts_ needs.
NSDateFormatter::~NSDateFormatter() = default;

// parseCalendar_ may stay behind: its users call format() first, which replaces it whenever
// format_ is gone.
void NSDateFormatter::invalidate() {
    format_.reset();
    relativeParts_.reset();
}

// An explicit pattern wins over the styles until one of the style setters clears it.
void NSDateFormatter::setDateFormat(std::string format) {
    pattern_ = std::move(format);
    invalidate();
}

void NSDateFormatter::setDateStyle(NSDateFormatterStyle style) {
    dateStyle_ = style;
    pattern_.reset();
    invalidate();
}

void NSDateFormatter::setTimeStyle(NSDateFormatterStyle style) {
    timeStyle_ = style;
    pattern_.reset();
    invalidate();
}

void NSDateFormatter::setDoesRelativeDateFormatting(bool relative) {
    relative_ = relative;
    // format_ is kept, since the pattern formatter doesn't depend on this flag.
    relativeParts_.reset();
}

void NSDateFormatter::setLenient(bool lenient) {
    lenient_ = lenient;
    invalidate();
}

void NSDateFormatter::setLocale(std::shared_ptr<NSLocale> locale) {
    locale_ = locale ? std::move(locale) : NSLocale::currentLocale();
    invalidate();
}

void NSDateFormatter::setTimeZone(std::shared_ptr<NSTimeZone> zone) {
    timeZone_ = zone ? std::move(zone) : NSTimeZone::defaultTimeZone();
    invalidate();
}

// With no calendar set, each call prepares one from the formatter's locale and zone. It isn't
// stored, so format() still sees no calendar of the caller's and keeps the locale's week rules.
std::shared_ptr<NSCalendar> NSDateFormatter::calendar() const {
    if (calendar_) return calendar_;
    auto calendar = NSCalendar::calendarWithIdentifier(NSCalendarIdentifierGregorian);
    calendar->setLocale(locale_);
    calendar->setTimeZone(timeZone_);
    return calendar;
}

void NSDateFormatter::setCalendar(std::shared_ptr<NSCalendar> calendar) {
    calendar_ = std::move(calendar);
    invalidate();
}

// Builds a styled ICU formatter only to read its pattern, so that styles and explicit patterns
// take the same path through format(). Two absent styles give an empty pattern, as does a locale
// for which ICU makes no pattern-based formatter.
std::string NSDateFormatter::stylePattern() const {
    if (dateStyle_ == NSDateFormatterNoStyle && timeStyle_ == NSDateFormatterNoStyle) return std::string();
    const icu::Locale locale = icu_support::gregorianLocale(locale_->icuLocaleName());
    std::unique_ptr<icu::DateFormat> styled(
        icu::DateFormat::createDateTimeInstance(icuStyle(dateStyle_), icuStyle(timeStyle_), locale));
    auto* simple = dynamic_cast<icu::SimpleDateFormat*>(styled.get());
    if (!simple) return std::string();
    icu::UnicodeString pattern;
    simple->toPattern(pattern);
    return toUTF8(pattern);
}

std::string NSDateFormatter::dateFormat() const { return pattern_ ? *pattern_ : stylePattern(); }

// Answers the cached formatter or builds a new one. The pointer is borrowed: it is good only until
// a setter or a rebuild drops format_. Null means that even an empty pattern could not be built.
icu::SimpleDateFormat* NSDateFormatter::format() const {
    const std::string localeName = locale_->icuLocaleName();
    // The setters reset format_ themselves; comparing the name also catches a shared locale object
    // whose ICU name has changed without a setter being called.
    if (format_ && localeName == builtLocale_) return format_.get();
    format_.reset();
    parseCalendar_.reset();
    relativeParts_.reset();
    builtLocale_ = localeName;
    const icu::Locale locale = icu_support::gregorianLocale(localeName);
    UErrorCode status = U_ZERO_ERROR;
    auto formatter = std::make_unique<icu::SimpleDateFormat>(toUnicode(dateFormat()), locale, status);
    if (U_FAILURE(status)) {
        // A pattern ICU rejects (an unclosed quote...) writes and reads nothing.
        status = U_ZERO_ERROR;
        formatter = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString(), locale, status);
        if (U_FAILURE(status)) return nullptr;
    }
    auto calendar = icu_support::makeCalendar(locale, timeZone_->icuTimeZone());
    // Only the week rules come from the caller's calendar, where they affect week-number fields;
    // the zone and the locale remain the formatter's own.
    if (calendar_) {
        calendar->setFirstDayOfWeek(static_cast<UCalendarDaysOfWeek>(calendar_->firstWeekday()));
        calendar->setMinimalDaysInFirstWeek(static_cast<uint8_t>(calendar_->minimumDaysInFirstWeek()));
    }
    // The formatter takes ownership, hence release(). Leniency is kept on the calendar, so it is
    // set after this call, or the new calendar would lose it.
    formatter->adoptCalendar(calendar.release());
    formatter->setLenient(lenient_);
    format_ = std::move(formatter);
    // Cloned last, so that it carries the zone, week rules and leniency set above. Parsing can
    // then change its fields and zone without touching the calendar used for writing.
    parseCalendar_.reset(format_->getCalendar()->clone());
    return format_.get();
}

// Answers the day as a word, with the time joined on if there is a time style; an empty optional
// sends the caller to the ordinary pattern. format() must have run before, since parseCalendar_
// and builtLocale_ come from it.
std::optional<std::string> NSDateFormatter::relativeDayText(NSDate date) const {
    if (!relative_ || dateStyle_ == NSDateFormatterNoStyle) return std::nullopt;
    icu::Calendar& calendar = *parseCalendar_;
    // An earlier parse may have left another zone on this calendar, which would move the day
    // boundaries.
    calendar.setTimeZone(timeZone_->icuTimeZone());
    UErrorCode status = U_ZERO_ERROR;
    calendar.setTime(icu_support::toUDate(NSDate::date()), status);
    // Days are counted from midnight to midnight in the formatter's zone, not in spans of 24
    // hours: 23:30 today and 00:30 tomorrow are an hour apart, yet their day numbers differ by 1.
    const int32_t today = calendar.get(UCAL_JULIAN_DAY, status);
    calendar.setTime(icu_support::toUDate(date), status);
    const int32_t day = calendar.get(UCAL_JULIAN_DAY, status);
    // One check is enough, because the ICU calls above leave a failed status as it is.
    if (U_FAILURE(status)) return std::nullopt;
    UDateDirection direction;
    switch (day - today) {
        case -2: direction = UDAT_DIRECTION_LAST_2; break;
        case -1: direction = UDAT_DIRECTION_LAST; break;
        case 0: direction = UDAT_DIRECTION_THIS; break;
        case 1: direction = UDAT_DIRECTION_NEXT; break;
        case 2: direction = UDAT_DIRECTION_NEXT_2; break;
        default: return std::nullopt;
    }
    if (!relativeParts_) {
        const icu::Locale locale = icu_support::gregorianLocale(builtLocale_);
        auto parts = std::make_unique<Relative>();
        parts->words = std::make_unique<icu::RelativeDateTimeFormatter>(
            locale, nullptr, UDAT_STYLE_LONG, UDISPCTX_CAPITALIZATION_FOR_BEGINNING_OF_SENTENCE, status);
        if (U_FAILURE(status)) return std::nullopt;
        if (timeStyle_ != NSDateFormatterNoStyle) {
            parts->time.reset(icu::DateFormat::createTimeInstance(icuStyle(timeStyle_), locale));
            if (!parts->time) return std::nullopt;
            parts->time->setTimeZone(timeZone_->icuTimeZone());
            parts->glue = dateTimeGlue(locale, dateStyle_);
        }
        // Stored only once complete, so a failure above leaves nothing half built and the next
        // call starts over.
        relativeParts_ = std::move(parts);
    }
    icu::UnicodeString word;
    relativeParts_->words->format(direction, UDAT_ABSOLUTE_DAY, word, status);
    // A locale may have no word for a day two away; the empty answer then falls back to the
    // pattern.
    if (U_FAILURE(status) || word.isEmpty()) return std::nullopt;
    if (!relativeParts_->time) return toUTF8(word);
    icu::UnicodeString timeText;
    relativeParts_->time->format(icu_support::toUDate(date), timeText);
    // The glue is a pattern: quoted literals, {1} the date and {0} the time.
    const icu::UnicodeString& glue = relativeParts_->glue;
    // With the glue "{1} 'at' {0}", the word "Today" and the time "9:41 AM", the loop gives "Today
    // at 9:41 AM".
    icu::UnicodeString out;
    bool quoted = false;
    for (int32_t i = 0; i < glue.length(); ++i) {
        const char16_t c = glue.charAt(i);
        if (c == u'\'') {
            // A doubled quote is a literal apostrophe, inside or outside a quoted part, and
            // doesn't switch quoting.
            if (i + 1 < glue.length() && glue.charAt(i + 1) == u'\'') {
                out.append(c);
                ++i;
            } else {
                quoted = !quoted;
            }
        } else if (!quoted && c == u'{' && i + 2 < glue.length() && glue.charAt(i + 2) == u'}') {
            out.append(glue.charAt(i + 1) == u'1' ? word : timeText);
            // Together with the loop's own step this passes the three characters of "{1}".
            i += 2;
        } else {
            out.append(c);
        }
    }
    return toUTF8(out);
}

std::string NSDateFormatter::stringFromDate(NSDate date) const {
    icu::SimpleDateFormat* formatter = format();
    if (!formatter) return std::string();
    // Comes after format(), which prepares the calendar used here.
    if (auto relative = relativeDayText(date)) return *relative;
    icu::UnicodeString text;
    formatter->format(icu_support::toUDate(date), text);
    return toUTF8(text);
}

namespace {

// ICU 72 scales a fractional-seconds field ("S") by a power of ten held in 32 bits, which wraps to
// zero and divides by it once the field has 35 digits or more. No date needs a run of digits that
// long, so such texts are refused before ICU sees them.
bool hasOverlongDigitRun(const icu::UnicodeString& text) {
    constexpr int kLongestRun = 32;
    int run = 0;
    // Steps by code point, since some scripts' digits take two UTF-16 units; u_isdigit counts the
    // decimal digits of every script. A run of 32 passes and one of 33 is refused.
    for (int32_t i = 0; i < text.length(); i = text.moveIndex32(i, 1)) {
        run = u_isdigit(text.char32At(i)) ? run + 1 : 0;
        if (run > kLongestRun) return true;
    }
    return false;
}

}  // namespace

// Shared by both reading methods: whole demands that the pattern use up the entire text. On
// failure parsedLength is left untouched.
std::optional<NSDate> NSDateFormatter::parse(std::string_view text, size_t* parsedLength, bool whole) const {
    icu::SimpleDateFormat* formatter = format();
    if (!formatter || text.empty()) return std::nullopt;
    const icu::UnicodeString input = toUnicode(text);
    if (hasOverlongDigitRun(input)) return std::nullopt;
    icu::Calendar& calendar = *parseCalendar_;
    // Parsing a zone name changes the calendar's zone: start from the formatter's every time.
    calendar.setTimeZone(timeZone_->icuTimeZone());
    // Clears what the last parse left, then sets the date that stands in for fields the pattern
    // lacks: "09:30" read with "HH:mm" is 09:30 on 1 January 2000.
    calendar.clear();
    calendar.set(2000, UCAL_JANUARY, 1);
    icu::ParsePosition position(0);
    formatter->parse(input, calendar, position);
    // An empty pattern can finish without an error yet read nothing, so the index is checked too.
    if (position.getErrorIndex() >= 0 || position.getIndex() == 0) return std::nullopt;
    if (whole && position.getIndex() != input.length()) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    // The fields become a time only here, so a strict calendar can still reject an impossible
    // combination at this point.
    const UDate millis = calendar.getTime(status);
    if (U_FAILURE(status)) return std::nullopt;
    if (parsedLength) {
        // ICU's position counts UTF-16 units, while the caller's text is UTF-8: after "é" the
        // position is 1 but the length is 2 bytes. The consumed part is converted back to measure
        // it.
        std::string consumed;
        input.tempSubString(0, position.getIndex()).toUTF8String(consumed);
        *parsedLength = consumed.size();
    }
    return icu_support::fromUDate(millis);
}

// With "yyyy-MM-dd", "2024-01-05x" is refused here, while the range method below reads the date
// and reports a length of 10.
std::optional<NSDate> NSDateFormatter::dateFromString(std::string_view text) const {
    return parse(text, nullptr, true);
}

std::optional<NSDate> NSDateFormatter::getObjectValue_forString_range(std::string_view text,
                                                                      size_t* parsedLength) const {
    return parse(text, parsedLength, false);
}

// The options argument is ignored, and a null locale means the current one.
std::string NSDateFormatter::dateFormatFromTemplate_options_locale(std::string_view dateTemplate, uint64_t,
                                                                   const std::shared_ptr<NSLocale>& locale) {
    const std::string localeName = (locale ? locale : NSLocale::currentLocale())->icuLocaleName();
    return bestPattern(localeName, dateTemplate);
}

// The template is resolved at once, in the present locale. A later setLocale keeps the resulting
// pattern, so set the locale first.
void NSDateFormatter::setLocalizedDateFormatFromTemplate(std::string_view dateTemplate) {
    setDateFormat(dateFormatFromTemplate_options_locale(dateTemplate, 0, locale_));
}

std::string NSDateFormatter::localizedStringFromDate_dateStyle_timeStyle(NSDate date, NSDateFormatterStyle dateStyle,
                                                                         NSDateFormatterStyle timeStyle) {
    NSDateFormatter formatter;
    formatter.setDateStyle(dateStyle);
    formatter.setTimeStyle(timeStyle);
    return formatter.stringFromDate(date);
}

namespace {
// Names are looked up from the locale at each call, without the cached formatter, so they don't
// depend on the pattern or styles.
std::vector<std::string> symbols(const NSLocale& locale, icu_support::DateSymbols kind) {
    return icu_support::dateSymbols(icu_support::gregorianLocale(locale.icuLocaleName()), kind);
}
}  // namespace

std::string NSDateFormatter::AMSymbol() const {
    const auto periods = symbols(*locale_, icu_support::DateSymbols::DayPeriods);
    // ICU's list has the morning first and the afternoon second; the English text stands in if the
    // list is too short.
    return periods.size() > 0 ? periods[0] : "AM";
}
std::string NSDateFormatter::PMSymbol() const {
    const auto periods = symbols(*locale_, icu_support::DateSymbols::DayPeriods);
    return periods.size() > 1 ? periods[1] : "PM";
}
std::vector<std::string> NSDateFormatter::weekdaySymbols() const {
    return symbols(*locale_, icu_support::DateSymbols::Weekdays);
}
std::vector<std::string> NSDateFormatter::shortWeekdaySymbols() const {
    return symbols(*locale_, icu_support::DateSymbols::ShortWeekdays);
}
std::vector<std::string> NSDateFormatter::veryShortWeekdaySymbols() const {
    return symbols(*locale_, icu_support::DateSymbols::VeryShortWeekdays);
}
std::vector<std::string> NSDateFormatter::standaloneWeekdaySymbols() const {
    return symbols(*locale_, icu_support::DateSymbols::StandaloneWeekdays);
}
std::vector<std::string> NSDateFormatter::shortStandaloneWeekdaySymbols() const {
    return symbols(*locale_, icu_support::DateSymbols::ShortStandaloneWeekdays);
}
std::vector<std::string> NSDateFormatter::monthSymbols() const {
    return symbols(*locale_, icu_support::DateSymbols::Months);
}
std::vector<std::string> NSDateFormatter::shortMonthSymbols() const {
    return symbols(*locale_, icu_support::DateSymbols::ShortMonths);
}
std::vector<std::string> NSDateFormatter::veryShortMonthSymbols() const {
    return symbols(*locale_, icu_support::DateSymbols::VeryShortMonths);
}
// Standalone names are for a month shown without a day, as in a calendar heading; some languages
// inflect the name inside a full date, such as Russian "января" against "январь".
std::vector<std::string> NSDateFormatter::standaloneMonthSymbols() const {
    return symbols(*locale_, icu_support::DateSymbols::StandaloneMonths);
}
std::vector<std::string> NSDateFormatter::shortStandaloneMonthSymbols() const {
    return symbols(*locale_, icu_support::DateSymbols::ShortStandaloneMonths);
}
