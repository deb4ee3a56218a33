/*
 * Checks number formatting and parsing by style and locale, including the effect of changing
 * digits and separators on a live formatter. Tables feed a fresh formatter per case through
 * numberFormatter(), so no setting leaks from one case to the next. The settings test instead
 * keeps changing the same decimal formatter, and its steps must stay in order because later
 * results build on earlier settings.
 */
#include <gtest/gtest.h>

#include <limits>

#include "DateTestSupport.h"
#include "Foundation/NSNumberFormatter.h"

using namespace date_tests;

namespace {

std::shared_ptr<NSNumberFormatter> numberFormatter(NSNumberFormatterStyle style, const char* localeName) {
    auto f = std::make_shared<NSNumberFormatter>();
    f->setLocale(locale(localeName));
    f->setNumberStyle(style);
    return f;
}

}  // namespace

TEST(NSNumberFormatter, StylesInLocales) {
    using S = NSNumberFormatterStyle;
    struct Case {
        S style;
        const char* locale;
        double number;
        const char* text;
    };
    // The percent style multiplies before it rounds: 0.426 becomes 42.6 and then 43. French groups
    // are split by a narrow no-break space (U+202F), and the German percent and euro signs follow
    // a no-break space (U+00A0), so an ordinary space would not match.
    const Case cases[] = {
        {S::NoStyle, "en_US", 1234567.891, "1234568"},
        {S::NoStyle, "en_US", 2.5, "2"},  // half-even
        {S::NoStyle, "en_US", 3.5, "4"},
        {S::DecimalStyle, "en_US", 1234567.891, "1,234,567.891"},
        {S::DecimalStyle, "en_US", 0.12345, "0.123"},
        {S::DecimalStyle, "en_US", -42, "-42"},
        {S::DecimalStyle, "de_DE", 1234567.891, "1.234.567,891"},
        {S::DecimalStyle, "fr_FR", 1234567.891, "1\u202F234\u202F567,891"},
        {S::PercentStyle, "en_US", 0.5, "50%"},
        {S::PercentStyle, "en_US", 0.426, "43%"},
        {S::PercentStyle, "de_DE", 0.426, "43\u00A0%"},
        {S::CurrencyStyle, "en_US", 1234.5, "$1,234.50"},
        {S::CurrencyStyle, "de_DE", 1234.5, "1.234,50\u00A0€"},
        {S::SpellOutStyle, "en_US", 42, "forty-two"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(numberFormatter(c.style, c.locale)->stringFromNumber(c.number), c.text)
            << static_cast<int>(c.style) << " " << c.locale << " " << c.number;
}

TEST(NSNumberFormatter, DigitsAndGroupingSettings) {
    using S = NSNumberFormatterStyle;
    auto decimal = numberFormatter(S::DecimalStyle, "en_US");
    decimal->setUsesGroupingSeparator(false);
    EXPECT_EQ(decimal->stringFromNumber(1234567.5), "1234567.5");
    decimal->setUsesGroupingSeparator(true);
    decimal->setGroupingSeparator("'");
    EXPECT_EQ(decimal->stringFromNumber(int64_t{1234567}), "1'234'567");
    EXPECT_EQ(decimal->groupingSeparator(), "'");
    decimal->setMinimumFractionDigits(2);
    EXPECT_EQ(decimal->stringFromNumber(3), "3.00");
    // A maximum below the current minimum pulls the minimum down with it, here from 2 to 1, so the
    // two limits never contradict each other.
    decimal->setMaximumFractionDigits(1);
    EXPECT_EQ(decimal->minimumFractionDigits(), 1);
    // 3.25 is exact in binary and so a true tie at one digit; half-even rounding picks the even 2
    // and gives 3.2, not 3.3.
    EXPECT_EQ(decimal->stringFromNumber(3.25), "3.2");
    decimal->setDecimalSeparator(",");
    EXPECT_EQ(decimal->stringFromNumber(3.25), "3,2");

    // Choosing a style again resets the digits but not the locale.
    decimal->setNumberStyle(S::DecimalStyle);
    EXPECT_EQ(decimal->maximumFractionDigits(), 3);
    EXPECT_TRUE(decimal->usesGroupingSeparator());

    auto twoDigits = numberFormatter(S::NoStyle, "en_US");
    // The minimum pads with zeros but does not cut longer numbers, so 5 becomes 05 and 123 stays
    // whole.
    twoDigits->setMinimumIntegerDigits(2);
    EXPECT_EQ(twoDigits->stringFromNumber(5), "05");
    EXPECT_EQ(twoDigits->stringFromNumber(123), "123");

    auto percent = numberFormatter(S::PercentStyle, "en_US");
    // Fraction digits count after the scaling to percent: 0.4267 is 42.67 and rounds to 42.7%.
    percent->setMaximumFractionDigits(1);
    EXPECT_EQ(percent->stringFromNumber(0.4267), "42.7%");
    percent->setMaximumFractionDigits(0);
    EXPECT_EQ(percent->stringFromNumber(0.426), "43%");

    auto plain = numberFormatter(S::DecimalStyle, "en_US");
    // This value needs 63 bits and a double holds 53, so a detour through double would round it up
    // and change the last digits.
    EXPECT_EQ(plain->stringFromNumber(std::numeric_limits<int64_t>::max()), "9,223,372,036,854,775,807");
    EXPECT_EQ(plain->stringFromNumber(Value(true)), "1");
    EXPECT_EQ(plain->stringFromNumber(Value(2.5)), "2.5");
    // A string is not converted even when it looks like a number; the result is empty rather than
    // 12.
    EXPECT_EQ(plain->stringFromNumber(Value("12")), std::nullopt);
    // No locale is passed here, so the text may differ between machines and the check asks merely
    // for some output.
    EXPECT_EQ(NSNumberFormatter::localizedStringFromNumber_numberStyle(Value(0.25), S::PercentStyle).empty(), false);
}

TEST(NSNumberFormatter, ReadingNumbers) {
    using S = NSNumberFormatterStyle;
    struct Case {
        S style;
        const char* locale;
        const char* text;
        Value number;
    };
    // The whole text has to fit the style. 12abc is refused instead of being read as 12, and 50
    // without its sign is refused by the percent style, while 50% gives 0.5.
    const Case cases[] = {
        {S::DecimalStyle, "en_US", "1,234.5", Value(1234.5)},
        {S::DecimalStyle, "en_US", "42", Value(42)},
        {S::DecimalStyle, "en_US", "-7", Value(-7)},
        {S::DecimalStyle, "de_DE", "1.234,5", Value(1234.5)},
        {S::PercentStyle, "en_US", "50%", Value(0.5)},
        {S::DecimalStyle, "en_US", "12abc", Value()},
        {S::DecimalStyle, "en_US", "", Value()},
        {S::DecimalStyle, "en_US", "abc", Value()},
        {S::PercentStyle, "en_US", "50", Value()},
    };
    for (const auto& c : cases) {
        const Value parsed = numberFormatter(c.style, c.locale)->numberFromString(c.text);
        EXPECT_EQ(parsed, c.number) << c.locale << " <" << c.text << ">";
        EXPECT_EQ(parsed.isNull(), c.number.isNull()) << c.text;
    }
    // Checks the kind of the result, which a comparison of values alone need not reveal.
    EXPECT_TRUE(numberFormatter(S::DecimalStyle, "en_US")->numberFromString("42").isInteger());
}

TEST(NSNumberFormatter, DefaultsToTheCurrentLocale) {
    SettingsGuard guard;
    // The setting comes before the formatter is built, and the formatter gets no locale of its
    // own, so the German separators can come only from the current locale.
    NSLocale::setCurrentLocaleIdentifier("de_DE");
    NSNumberFormatter f;
    f.setNumberStyle(NSNumberFormatterDecimalStyle);
    EXPECT_EQ(f.stringFromNumber(1234.5), "1.234,5");
    EXPECT_EQ(f.decimalSeparator(), ",");
}
