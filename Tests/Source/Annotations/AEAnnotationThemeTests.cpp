/*
 * Checks which theme a style number and underline flag lead to, which colours and images a theme
 * then gives, and which artwork exists by name. The theme tests get their objects from the static
 * factories of AEAnnotationTheme and read colours back through rgb, so expected values can be
 * written as bytes. The artwork test goes straight to AEAnnotationArtwork. The table-driven loops
 * set SCOPED_TRACE, because a failed check would otherwise not tell which row it came from.
 */
#include <gtest/gtest.h>

#include "Annotations/AEAnnotationArtwork.h"
#include "Annotations/AEAnnotationTheme.h"
#include "Foundation/NSException.h"

namespace {

// Scales each component from 0..1 to 0..255 and rounds, since truncating would turn a 215 stored
// as 214.9999 into 214. Alpha is read but left out of the result, so tests that care about it
// fetch it themselves.
std::array<int, 3> rgb(const UIColorRef& color) {
    CGFloat r = 0, g = 0, b = 0, a = 0;
    color->getRed_green_blue_alpha(&r, &g, &b, &a);
    return {int(std::lround(r * 255)), int(std::lround(g * 255)), int(std::lround(b * 255))};
}

TEST(AEAnnotationTheme, PicksTheThemeForAStyleAndTheUnderlineFlag) {
    // The underline flag decides only for style 0: {0, true} gives the underline theme, but {2,
    // true} still gives blue. Styles -1 and 6 give no theme.
    struct Case {
        int64_t style;
        bool underline;
        const char* theme;  // class name, or nullptr for none
    } cases[] = {
        {0, false, nullptr}, {6, false, nullptr}, {-1, false, nullptr}, {0, true, "AEAnnotationThemeUnderline"},
        {2, true, "AEAnnotationThemeBlue"}, {1, false, "AEAnnotationThemeGreen"}, {5, false, "AEAnnotationThemePurple"},
    };
    for (const Case& c : cases) {
        // Running each row by day and by night shows that the flag never changes which class is
        // chosen, only what invertedContent() reports.
        for (bool inverted : {false, true}) {
            SCOPED_TRACE(std::to_string(c.style) + (c.underline ? " underline" : "") + (inverted ? " night" : " day"));
            const auto theme = AEAnnotationTheme::themeForAnnotationStyle_invertedContent_isUnderline(c.style, inverted, c.underline);
            if (!c.theme) {
                EXPECT_EQ(theme, nullptr);
                continue;
            }
            // Has to be an ASSERT, as the next lines dereference the theme.
            ASSERT_NE(theme, nullptr);
            EXPECT_EQ(theme->className(), c.theme);
            EXPECT_EQ(theme->invertedContent(), inverted);
        }
    }
    EXPECT_NE(std::dynamic_pointer_cast<AEAnnotationThemePink>(AEAnnotationTheme::theme<AEAnnotationThemePink>(false)), nullptr);
}

TEST(AEAnnotationTheme, ColoursFollowDayAndNight) {
    struct Case {
        AEAnnotationThemeRef theme;
        std::array<int, 3> base, striation, top;
        int64_t style;
    } cases[] = {
        {AEAnnotationTheme::greenTheme(false), {215, 250, 127}, {191, 240, 77}, {215, 242, 159}, 1},
        {AEAnnotationTheme::greenTheme(true), {70, 119, 7}, {75, 143, 25}, {71, 116, 7}, 1},
        {AEAnnotationTheme::yellowTheme(false), {255, 242, 168}, {250, 239, 99}, {254, 250, 195}, 3},
        {AEAnnotationTheme::pinkTheme(true), {135, 58, 107}, {135, 58, 107}, {116, 49, 94}, 4},
        {AEAnnotationTheme::purpleTheme(false), {236, 205, 250}, {217, 171, 238}, {220, 188, 253}, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.theme->className());
        EXPECT_EQ(rgb(c.theme->highlightBaseColor()), c.base);
        EXPECT_EQ(rgb(c.theme->highlightStriationColor()), c.striation);
        EXPECT_EQ(rgb(c.theme->noteBackgroundTopColor()), c.top);
        EXPECT_EQ(c.theme->annotationStyle(), c.style);
        CGFloat r, g, b, a;
        // The stroke's alpha is pinned for night themes only, whereas the alpha of the note lines
        // is checked for both, 0.08 by night and 0.1 by day.
        c.theme->noteOuterStrokeColor()->getRed_green_blue_alpha(&r, &g, &b, &a);
        if (c.theme->invertedContent()) {
            EXPECT_NEAR(a, 0.4, 1e-6);
        }
        c.theme->noteLinesColor()->getRed_green_blue_alpha(&r, &g, &b, &a);
        EXPECT_NEAR(a, c.theme->invertedContent() ? 0.08 : 0.1, 1e-6);
        ASSERT_NE(c.theme->marginNoteImage(), nullptr);
    }
    // Colours match only under their own flag.
    const auto nightPink = AEAnnotationTheme::pinkTheme(true)->highlightBaseColor()->CGColor();
    EXPECT_EQ(AEAnnotationTheme::themeForColor_invertedContent(nightPink, true)->className(), "AEAnnotationThemePink");
    EXPECT_EQ(AEAnnotationTheme::themeForColor_invertedContent(nightPink, false), nullptr);
}

TEST(AEAnnotationTheme, UnderlineHasNoHighlightColourButItsOwnNoteCard) {
    const auto underline = AEAnnotationTheme::underlineTheme(false);
    EXPECT_TRUE(underline->isUnderline());
    EXPECT_EQ(underline->annotationStyle(), 0);
    // Asking an underline theme for a highlight colour throws instead of returning null, so code
    // handling themes in general must check isUnderline() first.
    EXPECT_THROW(underline->highlightBaseColor(), NSException);
    EXPECT_EQ(rgb(underline->noteLinesColor()), (std::array<int, 3>{191, 210, 215}));
    EXPECT_EQ(rgb(AEAnnotationTheme::underlineTheme(true)->noteBackgroundBottomColor()), (std::array<int, 3>{67, 67, 67}));
    EXPECT_EQ(underline->marginNoteImageName(), "AEMarginNoteUnderline");
    EXPECT_EQ(underline->noteTextFont()->pointSize(), 16);
}

TEST(AEAnnotationArtwork, DrawsEveryNamedPieceAndNothingElse) {
    struct Case {
        // The last four rows each have one thing wrong: mask variant 5, underline variant 4, an
        // unknown colour, and a mask name without its variant number.
        const char* name;
        CGSize size;  // points; zero for none
    } cases[] = {
        {"AEHighlightMask_100-1", {100, 32}}, {"AEHighlightMask_442-4", {442, 32}}, {"AEHighlightMask-2", {1024, 32}},
        {"AEHighlightStriations_100-3", {100, 32}}, {"AEUnderline-1", {442, 4}}, {"AEUnderline-3-Night", {442, 4}},
        {"AEMarginNoteGreen", {24, 24}}, {"AEMarginNoteUnderline-Night", {24, 24}},
        {"AEHighlightMask_100-5", {}}, {"AEUnderline-4", {}}, {"AEMarginNoteOrange", {}}, {"AEHighlightMask_100", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto image = AEAnnotationArtwork::imageNamed(c.name);
        // An empty {} in the table gives a size of 0 by 0, which marks a name that must yield
        // null.
        if (c.size.width == 0) {
            EXPECT_EQ(image, nullptr);
            continue;
        }
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->size(), c.size);
        EXPECT_EQ(AEAnnotationArtwork::imageNamed(c.name), image);  // drawn once
    }
}

}  // namespace
