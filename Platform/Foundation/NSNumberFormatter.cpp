/*
 * Keeps the caller's settings apart from the ICU formatter that carries them out. Setters record a
 * value and drop the built formatter; format() builds a new one at the next use, starting from
 * style and locale and laying the overrides on top. The getters here, the writing methods and
 * numberFromString go through format(), so a getter reports what ICU will really use, including
 * defaults nobody set. If no formatter can be built, they answer stored, empty or zero values
 * instead.
 */
#include "Foundation/NSNumberFormatter.h"

#include <unicode/decimfmt.h>
#include <unicode/dcfmtsym.h>
#include <unicode/numfmt.h>
#include <unicode/rbnf.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "Foundation/ICUSupport.h"
#include "Foundation/NSLocale.h"

using icu_support::toUnicode;
using icu_support::toUTF8;

namespace {

// NoStyle starts out as decimal, and format() then takes away grouping and fractions. format()
// handles SpellOutStyle itself and does not ask here for it.
UNumberFormatStyle icuNumberStyle(NSNumberFormatterStyle style) {
    switch (style) {
        case NSNumberFormatterStyle::CurrencyStyle: return UNUM_CURRENCY;
        case NSNumberFormatterStyle::PercentStyle: return UNUM_PERCENT;
        case NSNumberFormatterStyle::ScientificStyle: return UNUM_SCIENTIFIC;
        case NSNumberFormatterStyle::NoStyle:
        case NSNumberFormatterStyle::DecimalStyle:
        case NSNumberFormatterStyle::SpellOutStyle: break;
    }
    return UNUM_DECIMAL;
}

// Clamps before narrowing, so a large value cannot wrap: 5000000000 becomes 999, and -1 becomes 0.
int32_t clampDigits(int64_t digits) { return static_cast<int32_t>(std::clamp<int64_t>(digits, 0, 999)); }

}  // namespace

NSNumberFormatter::NSNumberFormatter() : locale_(NSLocale::currentLocale()) {}

// Defined here because the header only forward-declares icu::NumberFormat, and unique_ptr needs
// the complete type to delete it.
NSNumberFormatter::~NSNumberFormatter() = default;

void NSNumberFormatter::invalidate() { format_.reset(); }

void NSNumberFormatter::setNumberStyle(NSNumberFormatterStyle style) {
    style_ = style;
    grouping_.reset();
    // Separators, currency code and leniency are not reset and carry over to the new style.
    minFraction_.reset(), maxFraction_.reset(), minInteger_.reset(), maxInteger_.reset();
    invalidate();
}

void NSNumberFormatter::setLocale(std::shared_ptr<NSLocale> locale) {
    locale_ = locale ? std::move(locale) : NSLocale::currentLocale();
    invalidate();
}

void NSNumberFormatter::setUsesGroupingSeparator(bool uses) {
    grouping_ = uses;
    invalidate();
}
void NSNumberFormatter::setGroupingSeparator(std::string separator) {
    groupingSeparator_ = std::move(separator);
    invalidate();
}
void NSNumberFormatter::setDecimalSeparator(std::string separator) {
    decimalSeparator_ = std::move(separator);
    invalidate();
}
void NSNumberFormatter::setMinimumFractionDigits(int64_t digits) {
    minFraction_ = digits;
    // Keeps the stored pair in order, with the latest call winning: after a maximum of 2, a
    // minimum of 4 raises the maximum to 4.
    if (maxFraction_ && *maxFraction_ < digits) maxFraction_ = digits;
    invalidate();
}
void NSNumberFormatter::setMaximumFractionDigits(int64_t digits) {
    maxFraction_ = digits;
    // The mirror case: after a minimum of 4, a maximum of 2 lowers the minimum to 2.
    if (minFraction_ && *minFraction_ > digits) minFraction_ = digits;
    invalidate();
}
void NSNumberFormatter::setMinimumIntegerDigits(int64_t digits) {
    minInteger_ = digits;
    invalidate();
}
void NSNumberFormatter::setMaximumIntegerDigits(int64_t digits) {
    maxInteger_ = digits;
    invalidate();
}
void NSNumberFormatter::setCurrencyCode(std::string code) {
    currencyCode_ = std::move(code);
    invalidate();
}
void NSNumberFormatter::setLenient(bool lenient) {
    lenient_ = lenient;
    invalidate();
}

icu::NumberFormat* NSNumberFormatter::format() const {
    const std::string localeName = locale_->icuLocaleName();
    // The name is read on each call, so the formatter is also rebuilt when locale_ answers a
    // different name than it was built for.
    if (format_ && localeName == builtLocale_) return format_.get();
    format_.reset();
    builtLocale_ = localeName;
    const icu::Locale locale(localeName.c_str());
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::NumberFormat> formatter;
    if (style_ == NSNumberFormatterSpellOutStyle)
        formatter = std::make_unique<icu::RuleBasedNumberFormat>(icu::URBNF_SPELLOUT, locale, status);
    else
        formatter.reset(icu::NumberFormat::createInstance(locale, icuNumberStyle(style_), status));
    if (U_FAILURE(status) || !formatter) {
        // ICU calls do nothing when handed a status that already holds a failure, so it is cleared
        // before the retry. The fallback is a plain decimal format of the root locale, whatever
        // the style was.
        status = U_ZERO_ERROR;
        formatter.reset(icu::NumberFormat::createInstance(icu::Locale::getRoot(), UNUM_DECIMAL, status));
        if (U_FAILURE(status) || !formatter) return nullptr;
    }
    // Must come before the overrides below, so that a caller's own grouping or fraction digits win
    // over NoStyle.
    if (style_ == NSNumberFormatterNoStyle) {
        formatter->setGroupingUsed(false);
        formatter->setMaximumFractionDigits(0);
    }
    // A code of any other length is ignored and the locale's currency stays. A failure to set it
    // is cleared too and does not stop the build.
    if (currencyCode_ && currencyCode_->size() == 3) {
        icu::UnicodeString code = toUnicode(*currencyCode_);
        formatter->setCurrency(code.getTerminatedBuffer(), status);
        status = U_ZERO_ERROR;
    }
    if (grouping_) formatter->setGroupingUsed(*grouping_);
    if (minInteger_) formatter->setMinimumIntegerDigits(clampDigits(*minInteger_));
    // ICU lowers the minimum to fit a smaller maximum. The setters do not reconcile integer
    // digits, so a minimum of 4 with a maximum of 2 ends as 2 and 2 here.
    if (maxInteger_) formatter->setMaximumIntegerDigits(clampDigits(*maxInteger_));
    if (maxFraction_) formatter->setMaximumFractionDigits(clampDigits(*maxFraction_));
    // ICU raises the maximum to fit: a minimum of 5 set alone over the decimal style's maximum of
    // 3 makes both 5.
    if (minFraction_) formatter->setMinimumFractionDigits(clampDigits(*minFraction_));
    // The spell-out formatter is not a DecimalFormat, so the cast gives null and separators are
    // skipped for it.
    if (auto* decimal = dynamic_cast<icu::DecimalFormat*>(formatter.get());
        decimal && (groupingSeparator_ || decimalSeparator_)) {
        // The formatter's own symbols are const, so a copy is changed and handed back;
        // adoptDecimalFormatSymbols takes ownership, hence the release().
        auto symbols = std::make_unique<icu::DecimalFormatSymbols>(*decimal->getDecimalFormatSymbols());
        using S = icu::DecimalFormatSymbols;
        if (groupingSeparator_) {
            symbols->setSymbol(S::kGroupingSeparatorSymbol, toUnicode(*groupingSeparator_));
            // ICU keeps separate symbols for money; without this one, currency text would still
            // use the locale's separator.
            symbols->setSymbol(S::kMonetaryGroupingSeparatorSymbol, toUnicode(*groupingSeparator_));
        }
        if (decimalSeparator_) {
            symbols->setSymbol(S::kDecimalSeparatorSymbol, toUnicode(*decimalSeparator_));
            symbols->setSymbol(S::kMonetarySeparatorSymbol, toUnicode(*decimalSeparator_));
        }
        decimal->adoptDecimalFormatSymbols(symbols.release());
    }
    formatter->setLenient(lenient_);
    format_ = std::move(formatter);
    return format_.get();
}

bool NSNumberFormatter::usesGroupingSeparator() const {
    const icu::NumberFormat* f = format();
    return f && f->isGroupingUsed();
}

std::string NSNumberFormatter::groupingSeparator() const {
    const auto* decimal = dynamic_cast<const icu::DecimalFormat*>(format());
    // Reached for spell-out as well as when no formatter could be built.
    if (!decimal) return groupingSeparator_.value_or(",");
    return toUTF8(decimal->getDecimalFormatSymbols()->getConstSymbol(icu::DecimalFormatSymbols::kGroupingSeparatorSymbol));
}

std::string NSNumberFormatter::decimalSeparator() const {
    const auto* decimal = dynamic_cast<const icu::DecimalFormat*>(format());
    if (!decimal) return decimalSeparator_.value_or(".");
    return toUTF8(decimal->getDecimalFormatSymbols()->getConstSymbol(icu::DecimalFormatSymbols::kDecimalSeparatorSymbol));
}

int64_t NSNumberFormatter::minimumFractionDigits() const {
    const icu::NumberFormat* f = format();
    return f ? f->getMinimumFractionDigits() : 0;
}
int64_t NSNumberFormatter::maximumFractionDigits() const {
    const icu::NumberFormat* f = format();
    return f ? f->getMaximumFractionDigits() : 0;
}
int64_t NSNumberFormatter::minimumIntegerDigits() const {
    const icu::NumberFormat* f = format();
    return f ? f->getMinimumIntegerDigits() : 0;
}
int64_t NSNumberFormatter::maximumIntegerDigits() const {
    const icu::NumberFormat* f = format();
    return f ? f->getMaximumIntegerDigits() : 0;
}

std::string NSNumberFormatter::currencyCode() const {
    const icu::NumberFormat* f = format();
    if (!f) return currencyCode_.value_or("");
    const char16_t* code = f->getCurrency();
    // With no currency code from ICU, the stored one is answered, even one that format() ignored
    // for its length.
    return code && *code ? toUTF8(icu::UnicodeString(code)) : currencyCode_.value_or("");
}

std::string NSNumberFormatter::stringFromNumber(double number) const {
    const icu::NumberFormat* f = format();
    if (!f) return std::string();
    icu::UnicodeString text;
    f->format(number, text);
    return toUTF8(text);
}

// Not routed through the double overload, because a double cannot hold every integer above 2^53:
// 9007199254740993 would come out ending in 992.
std::string NSNumberFormatter::stringFromNumber(int64_t number) const {
    const icu::NumberFormat* f = format();
    if (!f) return std::string();
    icu::UnicodeString text;
    f->format(static_cast<int64_t>(number), text);
    return toUTF8(text);
}

std::optional<std::string> NSNumberFormatter::stringFromNumber(const Value& number) const {
    switch (number.type()) {
        case Value::Type::Bool:
        case Value::Type::Integer: return stringFromNumber(number.integerValue());
        case Value::Type::Real: return stringFromNumber(number.doubleValue());
        default: return std::nullopt;
    }
}

Value NSNumberFormatter::numberFromString(std::string_view text) const {
    const icu::NumberFormat* f = format();
    if (!f || text.empty()) return Value();
    const icu::UnicodeString input = toUnicode(text);
    icu::Formattable result;
    icu::ParsePosition position(0);
    f->parse(input, result, position);
    // ICU stops at the first character it cannot use and still reports success. For "12abc" the
    // index is 2 and the length 5, so the text is refused.
    if (position.getErrorIndex() >= 0 || position.getIndex() != input.length()) return Value();
    UErrorCode status = U_ZERO_ERROR;
    switch (result.getType()) {
        case icu::Formattable::kLong:
        case icu::Formattable::kInt64: return Value(result.getInt64(status));
        default: break;
    }
    const double value = result.getDouble(status);
    if (U_FAILURE(status)) return Value();
    // The bound lies just below 2^63, about 9.223e18, so the cast cannot overflow. 3.0 becomes the
    // integer 3, while 2.5 and 1e19 stay real; infinity and NaN fail the test and stay real too.
    if (std::trunc(value) == value && std::abs(value) < 9.2e18) return Value(static_cast<int64_t>(value));
    return Value(value);
}

std::string NSNumberFormatter::localizedStringFromNumber_numberStyle(const Value& number,
                                                                     NSNumberFormatterStyle style) {
    // Builds a new formatter for each call, in the current locale; a value that is not a number
    // gives an empty string.
    NSNumberFormatter formatter;
    formatter.setNumberStyle(style);
    return formatter.stringFromNumber(number).value_or("");
}
