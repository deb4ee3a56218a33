#pragma once

#include <unicode/uversion.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Foundation/NSDate.h"
#include "Foundation/NSObject.h"

class NSCalendar;
class NSLocale;
class NSTimeZone;
U_NAMESPACE_BEGIN
class Calendar;
class SimpleDateFormat;
U_NAMESPACE_END

enum class NSDateFormatterStyle : uint64_t { NoStyle = 0, ShortStyle = 1, MediumStyle = 2, LongStyle = 3, FullStyle = 4 };
inline constexpr NSDateFormatterStyle NSDateFormatterNoStyle = NSDateFormatterStyle::NoStyle;
inline constexpr NSDateFormatterStyle NSDateFormatterShortStyle = NSDateFormatterStyle::ShortStyle;
inline constexpr NSDateFormatterStyle NSDateFormatterMediumStyle = NSDateFormatterStyle::MediumStyle;
inline constexpr NSDateFormatterStyle NSDateFormatterLongStyle = NSDateFormatterStyle::LongStyle;
inline constexpr NSDateFormatterStyle NSDateFormatterFullStyle = NSDateFormatterStyle::FullStyle;

// Writes and reads dates as text, on ICU: a fixed pattern ("yyyy-MM-dd", in the Unicode date
// pattern syntax) or the locale's date and time styles, in the formatter's locale, time zone and
// the Gregorian calendar.
//
// A new formatter has the current locale, the default time zone, no styles and no pattern (it
// writes ""). Setting a style replaces the pattern with the locale's pattern for the styles; setting
// a pattern overrides the styles. Reading is strict: the whole text must match the pattern, fields
// the pattern lacks default to 1 January 2000, 00:00:00 in the formatter's zone, and out-of-range
// fields fail (unless setLenient(true)).
//
// Not safe to use from two threads at once: keep one per thread, as the callers here do. The ICU
// objects are built on first use and kept until a setting changes.
class NSDateFormatter : public NSObject {
public:
    NSDateFormatter();
    ~NSDateFormatter() override;

    // The pattern in effect: the one set, or the locale's pattern for the styles.
    std::string dateFormat() const;
    void setDateFormat(std::string format);
    NSDateFormatterStyle dateStyle() const { return dateStyle_; }
    void setDateStyle(NSDateFormatterStyle style);
    NSDateFormatterStyle timeStyle() const { return timeStyle_; }
    void setTimeStyle(NSDateFormatterStyle style);
    // With a date style, days near now are written "Today", "Tomorrow", "Yesterday" (in the
    // locale's language, as far as it has such words), judged by NSDate::date().
    bool doesRelativeDateFormatting() const { return relative_; }
    void setDoesRelativeDateFormatting(bool relative);
    bool isLenient() const { return lenient_; }
    void setLenient(bool lenient);

    std::shared_ptr<NSLocale> locale() const { return locale_; }
    // nullptr sets the current locale.
    void setLocale(std::shared_ptr<NSLocale> locale);
    std::shared_ptr<NSTimeZone> timeZone() const { return timeZone_; }
    // nullptr sets the default time zone.
    void setTimeZone(std::shared_ptr<NSTimeZone> zone);
    // The calendar lends its first weekday and minimum days of the first week (week fields).
    std::shared_ptr<NSCalendar> calendar() const;
    void setCalendar(std::shared_ptr<NSCalendar> calendar);

    // The locale's pattern for a template of fields, in the locale's order and punctuation
    // ("yMMMd" gives "MMM d, y" in en_US and "d. MMM y" in de_DE; "jmm" gives "h:mm a" or
    // "HH:mm"); field widths follow the template. The options are unused, as on the platform.
    static std::string dateFormatFromTemplate_options_locale(std::string_view dateTemplate, uint64_t options,
                                                             const std::shared_ptr<NSLocale>& locale);
    void setLocalizedDateFormatFromTemplate(std::string_view dateTemplate);
    static std::string localizedStringFromDate_dateStyle_timeStyle(NSDate date, NSDateFormatterStyle dateStyle,
                                                                   NSDateFormatterStyle timeStyle);

    std::string stringFromDate(NSDate date) const;
    // nullopt when the whole text does not match.
    std::optional<NSDate> dateFromString(std::string_view text) const;
    // Reads a date from the start of the text, stopping where the pattern ends; the number of
    // bytes read goes to parsedLength. nullopt when no date can be read.
    std::optional<NSDate> getObjectValue_forString_range(std::string_view text, size_t* parsedLength) const;

    std::string AMSymbol() const;
    std::string PMSymbol() const;
    // Weekdays start with Sunday, months with January.
    std::vector<std::string> weekdaySymbols() const;
    std::vector<std::string> shortWeekdaySymbols() const;
    std::vector<std::string> veryShortWeekdaySymbols() const;
    std::vector<std::string> standaloneWeekdaySymbols() const;
    std::vector<std::string> shortStandaloneWeekdaySymbols() const;
    std::vector<std::string> monthSymbols() const;
    std::vector<std::string> shortMonthSymbols() const;
    std::vector<std::string> veryShortMonthSymbols() const;
    std::vector<std::string> standaloneMonthSymbols() const;
    std::vector<std::string> shortStandaloneMonthSymbols() const;

private:
    icu::SimpleDateFormat* format() const;
    std::string stylePattern() const;
    std::optional<std::string> relativeDayText(NSDate date) const;
    std::optional<NSDate> parse(std::string_view text, size_t* parsedLength, bool whole) const;
    void invalidate();

    std::optional<std::string> pattern_;
    NSDateFormatterStyle dateStyle_ = NSDateFormatterNoStyle;
    NSDateFormatterStyle timeStyle_ = NSDateFormatterNoStyle;
    bool relative_ = false;
    bool lenient_ = false;
    std::shared_ptr<NSLocale> locale_;
    std::shared_ptr<NSTimeZone> timeZone_;
    std::shared_ptr<NSCalendar> calendar_;

    // Built on first use for this locale name; rebuilt when a setting changes.
    mutable std::string builtLocale_;
    mutable std::unique_ptr<icu::SimpleDateFormat> format_;
    mutable std::unique_ptr<icu::Calendar> parseCalendar_;
    // For relative days: the day words, the time part and the glue joining them.
    struct Relative;
    mutable std::unique_ptr<Relative> relativeParts_;
};
