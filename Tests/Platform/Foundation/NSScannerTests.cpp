/*
 * Checks a scanner that walks UTF-8 text while giving its location in UTF-16 units. A successful
 * scan moves the location past what it took, so the expectations in a test depend on the order of
 * the calls before them.
 */
#include <gtest/gtest.h>

#include "Foundation/NSScanner.h"

namespace {

TEST(NSScanner, ScansUpToStringsAndCountsLocationsInUTF16Units) {
    NSScanner scanner("é😀<b>x");
    scanner.setCharactersToBeSkipped(std::nullopt);
    std::string text;
    ASSERT_TRUE(scanner.scanUpToString_intoString("<", &text));
    EXPECT_EQ(text, "é😀");
    EXPECT_EQ(scanner.scanLocation(), 3u);  // é is one unit, the emoji two
    EXPECT_FALSE(scanner.scanUpToString_intoString("<", &text));  // nothing before the "<"
    // scanUpToString stops in front of the "<", so the test steps over that one unit; otherwise
    // the next scan would give "<b".
    scanner.setScanLocation(scanner.scanLocation() + 1);
    ASSERT_TRUE(scanner.scanUpToString_intoString(">", &text));
    EXPECT_EQ(text, "b");
    scanner.setScanLocation(2);  // inside the emoji: its start
    EXPECT_EQ(scanner.scanLocation(), 1u);
    ASSERT_TRUE(scanner.scanUpToString_intoString("missing", &text));
    EXPECT_EQ(text, "😀<b>x");
    EXPECT_TRUE(scanner.isAtEnd());
}

TEST(NSScanner, SkipsWhiteSpaceAndMatchesASCIILettersInEitherCaseByDefault) {
    NSScanner scanner("  Width = -42 px");
    EXPECT_TRUE(scanner.scanString_intoString("width", nullptr));
    EXPECT_TRUE(scanner.scanString_intoString("=", nullptr));
    int64_t value = 0;
    ASSERT_TRUE(scanner.scanInteger(&value));
    EXPECT_EQ(value, -42);
    scanner.setCaseSensitive(true);
    EXPECT_FALSE(scanner.scanString_intoString("PX", nullptr));
    std::string letters;
    EXPECT_TRUE(scanner.scanCharactersFromSet_intoString(NSCharacterSet::letterCharacterSet(), &letters));
    EXPECT_EQ(letters, "px");
    EXPECT_TRUE(scanner.isAtEnd());
    // A scan at the end has no digits to read and reports failure.
    EXPECT_FALSE(scanner.scanInteger(&value));
}

}  // namespace
