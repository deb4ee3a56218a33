#pragma once

#include <unicode/uversion.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Foundation/NSObject.h"
#include "Foundation/Value.h"

class NSLocale;
U_NAMESPACE_BEGIN
class NumberFormat;
U_NAMESPACE_END

enum class NSNumberFormatterStyle : uint64_t {
    NoStyle = 0,
    DecimalStyle = 1,
    CurrencyStyle = 2,
    PercentStyle = 3,
    ScientificStyle = 4,
    SpellOutStyle = 5,
};
inline constexpr NSNumberFormatterStyle NSNumberFormatterNoStyle = NSNumberFormatterStyle::NoStyle;
inline constexpr NSNumberFormatterStyle NSNumberFormatterDecimalStyle = NSNumberFormatterStyle::DecimalStyle;
inline constexpr NSNumberFormatterStyle NSNumberFormatterCurrencyStyle = NSNumberFormatterStyle::CurrencyStyle;
inline constexpr NSNumberFormatterStyle NSNumberFormatterPercentStyle = NSNumberFormatterStyle::PercentStyle;
inline constexpr NSNumberFormatterStyle NSNumberFormatterScientificStyle = NSNumberFormatterStyle::ScientificStyle;
inline constexpr NSNumberFormatterStyle NSNumberFormatterSpellOutStyle = NSNumberFormatterStyle::SpellOutStyle;

// Writes and reads numbers as text in a locale, on ICU. A new formatter has the current locale
// and no style: whole numbers without grouping ("1234"). Choosing a style resets the digit and
// grouping settings to that style's (decimal: grouping, up to 3 fraction digits; percent: none;
// currency: the currency's); later setters override them. Rounding is half-even. Reading is strict:
// the whole text must be a number in the style.
//
// Not safe to use from two threads at once; the ICU formatter is built on first use and kept until
// a setting changes.
class NSNumberFormatter : public NSObject {
public:
    NSNumberFormatter();
    ~NSNumberFormatter() override;

    NSNumberFormatterStyle numberStyle() const { return style_; }
    void setNumberStyle(NSNumberFormatterStyle style);
    std::shared_ptr<NSLocale> locale() const { return locale_; }
    // nullptr sets the current locale.
    void setLocale(std::shared_ptr<NSLocale> locale);

    bool usesGroupingSeparator() const;
    void setUsesGroupingSeparator(bool uses);
    std::string groupingSeparator() const;
    void setGroupingSeparator(std::string separator);
    std::string decimalSeparator() const;
    void setDecimalSeparator(std::string separator);
    int64_t minimumFractionDigits() const;
    void setMinimumFractionDigits(int64_t digits);
    int64_t maximumFractionDigits() const;
    void setMaximumFractionDigits(int64_t digits);
    int64_t minimumIntegerDigits() const;
    void setMinimumIntegerDigits(int64_t digits);
    int64_t maximumIntegerDigits() const;
    void setMaximumIntegerDigits(int64_t digits);
    // ISO 4217 code of the currency style; the locale's when not set.
    std::string currencyCode() const;
    void setCurrencyCode(std::string code);
    bool isLenient() const { return lenient_; }
    void setLenient(bool lenient);

    std::string stringFromNumber(double number) const;
    std::string stringFromNumber(int64_t number) const;
    std::string stringFromNumber(int number) const { return stringFromNumber(static_cast<int64_t>(number)); }
    // nullopt for a value that is not a number (booleans are numbers, as on the platform).
    std::optional<std::string> stringFromNumber(const Value& number) const;
    // An integer Value for whole numbers that fit, else a real; null when the text is not a number.
    Value numberFromString(std::string_view text) const;

    static std::string localizedStringFromNumber_numberStyle(const Value& number, NSNumberFormatterStyle style);

private:
    icu::NumberFormat* format() const;
    void invalidate();

    NSNumberFormatterStyle style_ = NSNumberFormatterNoStyle;
    std::shared_ptr<NSLocale> locale_;
    bool lenient_ = false;
    // Overrides of the style's defaults; unset means "the style's".
    std::optional<bool> grouping_;
    std::optional<std::string> groupingSeparator_;
    std::optional<std::string> decimalSeparator_;
    std::optional<int64_t> minFraction_, maxFraction_, minInteger_, maxInteger_;
    std::optional<std::string> currencyCode_;

    mutable std::string builtLocale_;
    mutable std::unique_ptr<icu::NumberFormat> format_;
};
