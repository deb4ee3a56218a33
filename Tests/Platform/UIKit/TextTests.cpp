#include <gtest/gtest.h>

#include <algorithm>

#include "UIKit/NSParagraphStyle.h"
#include "UIKit/NSStringDrawing.h"
#include "UIKit/TextLayout.h"
#include "UIKit/UIColor.h"
#include "UIKit/UIFont.h"
#include "UIKit/UIGraphics.h"
#include "UIKit/UIImage.h"

// Expected values are those of the fonts the setup script installs (Liberation 2.1).
namespace {
const std::string kPangram = "The quick brown fox jumps over the lazy dog";
const std::string kHebrew = "גנב שגונב סודות תאגידיים באמצעות טכנולוגיה של שיתוף חלומות מקבל משימה הפוכה: לשתול רעיון במוחו "
                            "של מנכ\"ל, אבל העבר הטרגי שלו עלול להוביל את הפרויקט ואת הצוות שלו לאסון.";

// Columns of a drawing that hold ink (alpha above a quarter), as [first, last]; {-1, -1} for none.
std::pair<int, int> inkColumns(const TextLayout& layout, CGSize canvas, int top = 0, int bottom = -1) {
    UIGraphicsBeginImageContextWithOptions(canvas, false, 1);
    layout.draw(UIGraphicsGetCurrentContext(), CGPointZero);
    auto image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    const CGImageRef& cg = image->CGImage();
    std::pair<int, int> columns{-1, -1};
    if (bottom < 0) bottom = static_cast<int>(canvas.height);
    for (int y = top; y < bottom; ++y)
        for (int x = 0; x < static_cast<int>(canvas.width); ++x)
            if (cg->bytes()[static_cast<size_t>(y) * cg->bytesPerRow() + static_cast<size_t>(x) * 4 + 3] > 64) {
                if (columns.first < 0 || x < columns.first) columns.first = x;
                columns.second = std::max(columns.second, x);
            }
    return columns;
}

NSAttributes attributes(const std::shared_ptr<UIFont>& font, NSLineBreakMode mode = NSLineBreakByWordWrapping,
                        NSTextAlignment alignment = NSTextAlignmentNatural) {
    auto style = NSParagraphStyle::defaultParagraphStyle()->mutableCopy();
    style->setLineBreakMode(mode);
    style->setAlignment(alignment);
    NSAttributes a;
    a.set(NSFontAttributeName, Value(font));
    a.set(NSParagraphStyleAttributeName, Value(style));
    return a;
}

CGSize box(const std::string& text, const NSAttributes& a, CGSize size, int maxLines = 0) {
    NSStringDrawingContext context;
    context.maximumNumberOfLines = maxLines;
    return NSStringDrawing::boundingRectWithSize_options_attributes_context(text, size, NSStringDrawingUsesLineFragmentOrigin,
                                                                            a, &context)
        .size;
}
} // namespace

TEST(UIFont, NamesMapToInstalledFamiliesWithTheirMetrics) {
    auto system = UIFont::systemFontOfSize(17);
    EXPECT_EQ(system->familyName(), "Liberation Sans");
    EXPECT_EQ(system->pointSize(), 17);
    EXPECT_NEAR(system->ascender(), 15.3896, 0.01);
    EXPECT_NEAR(system->descender(), -3.6025, 0.01);
    EXPECT_NEAR(system->capHeight(), 11.6958, 0.01);
    EXPECT_NEAR(system->xHeight(), 8.9814, 0.01);
    EXPECT_NEAR(system->lineHeight(), 19.5488, 0.01);
    EXPECT_EQ(UIFont::boldSystemFontOfSize(17)->weight(), UIFont::Weight::Bold);

    auto georgia = UIFont::fontWithName_size("Georgia-Bold", 17);
    EXPECT_EQ(georgia->fontName(), "Georgia-Bold");
    EXPECT_EQ(georgia->familyName(), "Liberation Serif");
    EXPECT_EQ(georgia->weight(), UIFont::Weight::Bold);
    EXPECT_EQ(UIFont::fontWithName_size("Helvetica-Bold", 12)->familyName(), "Liberation Sans");
    EXPECT_EQ(UIFont::fontWithName_size("Courier", 12)->familyName(), "Liberation Mono");
    EXPECT_FALSE(UIFont::fontWithName_size("", 12));
    EXPECT_EQ(UIFont::systemFontOfSize(12), UIFont::systemFontOfSize(12));
}

TEST(TextMeasurement, SizesInTwoFonts) {
    struct Case {
        std::shared_ptr<UIFont> font;
        CGFloat width, height;
    };
    for (const Case& k : {Case{UIFont::systemFontOfSize(17), 87.5537, 18.9922},
                          Case{UIFont::boldSystemFontOfSize(17), 94.1367, 18.9922},
                          Case{UIFont::fontWithName_size("Georgia-Bold", 17), 88.9473, 18.8262},
                          Case{UIFont::systemFontOfSize(12), 61.7988, 13.4062}}) {
        const CGSize s = NSStringDrawing::sizeWithAttributes("Hello World", attributes(k.font));
        EXPECT_NEAR(s.width, k.width, 0.01) << k.font->description();
        EXPECT_NEAR(s.height, k.height, 0.01) << k.font->description();
    }
    EXPECT_EQ(NSStringDrawing::sizeWithAttributes("", attributes(UIFont::systemFontOfSize(17))), CGSizeZero);
    // Newlines start lines.
    EXPECT_NEAR(NSStringDrawing::sizeWithAttributes("a\nb", attributes(UIFont::systemFontOfSize(17))).height,
                2 * 18.9922, 0.02);
}

TEST(TextMeasurement, LineBreakModesAndLimits) {
    auto font = UIFont::systemFontOfSize(17);
    const CGFloat line = 18.9922;
    // Word wrapping: four lines in 100 points, each line within the width.
    CGSize s = box(kPangram, attributes(font), {100, 1000});
    EXPECT_NEAR(s.height, 4 * line, 0.05);
    EXPECT_LE(s.width, 100);
    EXPECT_NEAR(s.width, 91.6787, 0.01);
    // Character wrapping fills the lines further.
    EXPECT_NEAR(box(kPangram, attributes(font, NSLineBreakByCharWrapping), {100, 1000}).width, 99.2070, 0.01);
    // The height and the line limit cut the lines.
    EXPECT_NEAR(box(kPangram, attributes(font), {100, 40}).height, 2 * line, 0.05);
    EXPECT_NEAR(box(kPangram, attributes(font), {100, 1000}, 3).height, 3 * line, 0.05);
    EXPECT_NEAR(box(kPangram, attributes(font), {100, 5}).height, line, 0.05); // the first line always counts
    // Truncating modes keep one line per paragraph, unless a line limit lets them wrap.
    for (NSLineBreakMode mode : {NSLineBreakByTruncatingHead, NSLineBreakByTruncatingMiddle, NSLineBreakByTruncatingTail}) {
        s = box(kPangram, attributes(font, mode), {100, 1000});
        EXPECT_NEAR(s.height, line, 0.05) << mode;
        EXPECT_LE(s.width, 100) << mode;
        EXPECT_NEAR(box(kPangram, attributes(font, mode), {100, 1000}, 2).height, 2 * line, 0.05) << mode;
    }
    // Paragraph and line spacing add up.
    auto style = NSParagraphStyle::defaultParagraphStyle()->mutableCopy();
    style->setParagraphSpacing(10);
    style->setLineSpacing(4);
    NSAttributes spaced = attributes(font);
    spaced.set(NSParagraphStyleAttributeName, Value(style));
    EXPECT_NEAR(box("one\ntwo", spaced, {200, 1000}).height, 2 * line + 10, 0.05);
    EXPECT_NEAR(box("one two three", spaced, {40, 1000}).height, 3 * line + 2 * 4, 0.05);
}

TEST(TextDrawing, DrawsInsideItsRectInItsColour) {
    NSAttributes a = attributes(UIFont::boldSystemFontOfSize(20), NSLineBreakByTruncatingTail, NSTextAlignmentCenter);
    a.set(NSForegroundColorAttributeName, Value(UIColor::redColor()));
    UIGraphicsBeginImageContextWithOptions({120, 40}, false, 1);
    NSStringDrawing::drawInRect_withAttributes("MMMMMMMMMMMMMMMMMMMM", CGRectMake(10, 10, 100, 25), a);
    auto image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    ASSERT_TRUE(image);
    const CGImageRef& cg = image->CGImage();
    const uint8_t* bytes = cg->bytes();
    int inside = 0, outside = 0, nonRed = 0;
    for (size_t y = 0; y < 40; ++y)
        for (size_t x = 0; x < 120; ++x) {
            const uint8_t* p = bytes + y * cg->bytesPerRow() + x * 4;
            if (p[3] == 0) continue;
            const bool in = x >= 10 && x < 110 && y >= 10 && y < 35;
            (in ? inside : outside)++;
            if (p[3] == 255 && (p[1] > 0 || p[0] > 0)) ++nonRed;
        }
    EXPECT_GT(inside, 100);
    EXPECT_EQ(outside, 0);
    EXPECT_EQ(nonRed, 0);
}

TEST(TextDrawing, ALayoutDrawnInAColourMatchesTheTextColouredByItsAttributes) {
    // One layout drawn in several colours (a shadow, then the text) must leave the pixels of drawing
    // the text coloured by its attributes each time, half-transparent colours included.
    const struct {
        CGFloat rgba[4];
        const char* font;
        CGFloat size;
    } cases[] = {
        {{1, 0, 0, 1}, "Helvetica-Bold", 15},
        {{0, 0, 0, 0.5}, "Georgia-Bold", 22},
        {{1, 240 / 255.0, 224 / 255.0, 1}, "Georgia-Bold", 9.5},
        {{98 / 255.0, 92 / 255.0, 72 / 255.0, 0.75}, "DejaVu Sans-Bold", 12},
    };
    const std::string text = "Pressed into the binding, twice over";
    const CGRect rect = CGRectMake(6, 4, 90, 60);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.font) + " alpha " + std::to_string(c.rgba[3]));
        NSAttributes plain = attributes(UIFont::fontWithName_size(c.font, c.size), NSLineBreakByWordWrapping, NSTextAlignmentCenter);
        NSAttributes coloured = plain;
        coloured.set(NSForegroundColorAttributeName, Value(UIColor::colorWithRed_green_blue_alpha(c.rgba[0], c.rgba[1], c.rgba[2], c.rgba[3])));
        std::vector<uint8_t> drawn[2];
        for (int way = 0; way < 2; ++way) {
            UIGraphicsBeginImageContextWithOptions({100, 70}, true, 1);
            UIColor::colorWithWhite_alpha(0.7, 1)->setFill();
            UIRectFill(CGRectMake(0, 0, 100, 70));
            if (way == 0) {
                NSStringDrawing::drawInRect_withAttributes(text, rect, coloured);
            } else {
                const TextLayout layout(NSAttributedString(text, plain), rect.size, true, 0);
                layout.draw(UIGraphicsGetCurrentContext(), rect.origin, c.rgba);
            }
            drawn[way] = UIGraphicsGetImageAndEndImageContext()->CGImage()->dataProvider()->bytes();
        }
        EXPECT_TRUE(drawn[0] == drawn[1]);
        int inked = 0; // pixels unlike the top-left one, which only the background reaches
        for (size_t i = 0; i + 4 <= drawn[1].size(); i += 4)
            inked += !std::equal(drawn[1].begin() + static_cast<long>(i), drawn[1].begin() + static_cast<long>(i) + 3, drawn[1].begin());
        EXPECT_GT(inked, 200);
    }
}

TEST(NSAttributedString, SubstringsReplacementsAndRunsAtOnce) {
    NSAttributes red, blue;
    red.set(NSKernAttributeName, Value(1.0));
    blue.set(NSKernAttributeName, Value(2.0));
    NSAttributedString s("abcdef", red);
    s.addAttributes_range(blue, {2, 2});  // ab | cd | ef

    auto middle = s.attributedSubstringFromRange({1, 4});
    EXPECT_EQ(middle->string(), "bcde");
    ASSERT_EQ(middle->runs().size(), 3u);
    EXPECT_EQ(middle->runs()[1].range.location, 1u);
    EXPECT_EQ(middle->runs()[1].range.length, 2u);
    EXPECT_EQ(s.attributedSubstringFromRange({4, 100})->string(), "ef");  // clamped
    EXPECT_EQ(s.attributedSubstringFromRange({100, 1})->string(), "");

    s.replaceCharactersInRange_withAttributedString({2, 2}, NSAttributedString("XYZ", red));
    EXPECT_EQ(s.string(), "abXYZef");
    EXPECT_EQ(s.runs().size(), 1u);  // all red again: merged
    s.replaceCharactersInRange_withAttributedString({7, 5}, NSAttributedString("!", blue));
    EXPECT_EQ(s.string(), "abXYZef!");
    EXPECT_EQ(s.runs().size(), 2u);

    // Runs given at once: overlaps are cut, gaps and the tail get no attributes, equal neighbours merge.
    NSAttributedString built("0123456789", std::vector<NSAttributedString::Run>{{{0, 3}, red}, {{2, 2}, red}, {{6, 2}, blue}, {{9, 50}, blue}});
    ASSERT_EQ(built.runs().size(), 5u);  // red 0-3, none 4-5, blue 6-7, none 8, blue 9
    EXPECT_EQ(built.runs()[0].range.length, 4u);
    EXPECT_TRUE(built.runs()[1].attributes.empty());
    EXPECT_EQ(built.runs()[2].range.location, 6u);
    EXPECT_TRUE(built.runs()[3].attributes.empty());
    EXPECT_EQ(built.runs()[4].range.location, 9u);
    EXPECT_EQ(built.runs()[4].range.length, 1u);
    EXPECT_EQ(built.attributesAtIndex_effectiveRange(9).get(NSKernAttributeName)->doubleValue(), 2.0);
}

// A paragraph style's line-height rules: lines at least the minimum, at most the maximum, the natural
// height times the multiple; the text keeps its width.
TEST(NSParagraphStyle, LineHeightRulesSetTheHeightOfEveryLine) {
    auto font = UIFont::systemFontOfSize(12);
    const std::string threeLines = "one\ntwo\nthree";
    const CGFloat natural = box(threeLines, attributes(font), {200, 1000}).height / 3;
    ASSERT_GT(natural, 12);
    ASSERT_LT(natural, 16);
    const struct {
        const char* what;
        CGFloat multiple, minimum, maximum;
        CGFloat line;
    } cases[] = {
        {"no rules", 0, 0, 0, natural},
        {"a minimum above the natural height", 0, 16, 0, 16},
        {"a minimum below it", 0, 10, 0, natural},
        {"a maximum below it", 0, 0, 9, 9},
        {"a multiple (of the font's line height)", 1.5, 0, 0, font->lineHeight() * 1.5},
        {"a multiple held to the maximum", 2, 0, 20, 20},
    };
    for (const auto& c : cases) {
        auto style = NSParagraphStyle::defaultParagraphStyle()->mutableCopy();
        style->setLineHeightMultiple(c.multiple);
        style->setMinimumLineHeight(c.minimum);
        style->setMaximumLineHeight(c.maximum);
        EXPECT_EQ(style->mutableCopy()->minimumLineHeight(), c.minimum);
        NSAttributes a = attributes(font);
        a.set(NSParagraphStyleAttributeName, Value(style));
        EXPECT_NEAR(box(threeLines, a, {200, 1000}).height, 3 * c.line, 0.6) << c.what;
        EXPECT_NEAR(box("three", a, {200, 1000}).width, box("three", attributes(font), {200, 1000}).width, 0.01) << c.what;
    }
}

// Left and right alignment keep to their side whatever the writing direction; natural and
// justified text start where the writing does, paragraph by paragraph.
TEST(TextLayout, AlignmentInBothWritingDirections) {
    auto font = UIFont::systemFontOfSize(14);
    const std::string english = "Short line", hebrew = "שורה קצרה";
    const struct {
        std::string text;
        NSTextAlignment alignment;
        size_t paragraph;  // byte offset of the paragraph looked at
        char side;         // l, r or c
    } cases[] = {
        {english, NSTextAlignmentLeft, 0, 'l'},      {english, NSTextAlignmentRight, 0, 'r'},
        {english, NSTextAlignmentNatural, 0, 'l'},   {english, NSTextAlignmentCenter, 0, 'c'},
        {hebrew, NSTextAlignmentLeft, 0, 'l'},       {hebrew, NSTextAlignmentRight, 0, 'r'},
        {hebrew, NSTextAlignmentNatural, 0, 'r'},    {hebrew, NSTextAlignmentCenter, 0, 'c'},
        {hebrew, NSTextAlignmentJustified, 0, 'r'},
        // One paragraph of each direction in one text.
        {english + "\n" + hebrew, NSTextAlignmentNatural, 0, 'l'},
        {english + "\n" + hebrew, NSTextAlignmentNatural, english.size() + 1, 'r'},
        {english + "\n" + hebrew, NSTextAlignmentRight, 0, 'r'},
        {english + "\n" + hebrew, NSTextAlignmentLeft, english.size() + 1, 'l'},
        // A paragraph without letters takes the direction before it.
        {hebrew + "\n2010", NSTextAlignmentNatural, hebrew.size() + 1, 'r'},
    };
    for (const auto& c : cases) {
        const TextLayout layout(NSAttributedString(c.text, attributes(font, NSLineBreakByWordWrapping, c.alignment)), {300, 0}, true, 0);
        // The carets at the paragraph's two ends mark its line's edges, in either direction.
        const size_t end = c.text.find('\n', c.paragraph);
        const CGFloat a = layout.caretRectForIndex(c.paragraph).origin.x,
                      b = layout.caretRectForIndex(end == std::string::npos ? c.text.size() : end).origin.x;
        const CGRect line = CGRectMake(std::min(a, b), 0, std::abs(a - b), 1);
        SCOPED_TRACE(c.text + " alignment " + std::to_string(c.alignment) + " at " + std::to_string(c.paragraph));
        EXPECT_GT(line.size.width, 20);
        switch (c.side) {
        case 'l': EXPECT_NEAR(CGRectGetMinX(line), 0, 0.5); break;
        case 'r': EXPECT_NEAR(CGRectGetMaxX(line), 300, 0.5); break;
        default: EXPECT_NEAR(CGRectGetMidX(line), 150, 0.5); break;
        }
    }
}

// A right-to-left text limited to two lines whose last line gives way to a button on its left
// (a collapsed synopsis): every line stays inside the box, the first one against its right edge,
// and starting from a layout of the same text without the button changes nothing.
TEST(TextLayout, RightToLeftTextBesideAnExclusionStaysInItsBox) {
    NSAttributes a = attributes(UIFont::systemFontOfSize(14), NSLineBreakByTruncatingTail, NSTextAlignmentRight);
    const NSAttributedString text(kHebrew, a);
    const TextLayout plain(text, {300, 0}, true, 2);
    const CGFloat lineHeight = plain.size().height / 2;
    const std::vector<CGRect> button{CGRectMake(0, lineHeight + 1, 40, lineHeight - 2)};
    const TextLayout alone(text, {300, 0}, true, 2, button);
    const TextLayout reusing(text, {300, 0}, true, 2, button, &plain);
    for (const TextLayout* layout : {&alone, &reusing}) {
        EXPECT_NEAR(layout->size().height, plain.size().height, 0.01);
        EXPECT_TRUE(layout->isTruncated());
        const auto first = inkColumns(*layout, {340, 2 * lineHeight}, 0, static_cast<int>(lineHeight));
        EXPECT_GE(first.second, 295) << "the first line ends at the right edge";
        EXPECT_LT(first.second, 300) << "and no glyph passes it";
        const auto second = inkColumns(*layout, {340, 2 * lineHeight}, static_cast<int>(lineHeight) + 1);
        EXPECT_GE(second.first, 40) << "the last line leaves the button its room";
        EXPECT_LT(second.second, 300);
    }
    for (size_t index : {size_t(0), size_t(10), size_t(60), kHebrew.size()})
        EXPECT_EQ(alone.caretRectForIndex(index), reusing.caretRectForIndex(index)) << index;
}

// Whether a layout left text out: by its line limit, its height or a truncated line.
TEST(TextLayout, TellsWhetherTextWasLeftOut) {
    auto font = UIFont::systemFontOfSize(17);
    const struct {
        NSLineBreakMode mode;
        CGSize box;
        bool multiline;
        int lines;
        bool truncated;
    } cases[] = {
        {NSLineBreakByWordWrapping, {100, 0}, true, 0, false},
        {NSLineBreakByWordWrapping, {100, 0}, true, 2, true},
        {NSLineBreakByTruncatingTail, {100, 0}, true, 2, true},
        {NSLineBreakByTruncatingTail, {100, 0}, true, 4, false},  // four lines hold it
        {NSLineBreakByTruncatingTail, {100, 0}, true, 5, false},
        {NSLineBreakByWordWrapping, {100, 40}, true, 0, true},     // the height cuts it
        {NSLineBreakByTruncatingTail, {100, 0}, false, 1, true},   // one line, truncated
        {NSLineBreakByTruncatingTail, {400, 0}, false, 1, false},
    };
    for (const auto& c : cases) {
        const TextLayout layout(NSAttributedString(kPangram, attributes(font, c.mode)), c.box, c.multiline, c.lines);
        EXPECT_EQ(layout.isTruncated(), c.truncated) << c.mode << " " << c.box.width << "x" << c.box.height << " lines " << c.lines;
    }
}

namespace {
// Text laid out the way an excerpt label lays it out: its font, line spacing capped, a colour.
NSAttributes labelAttributes(const std::shared_ptr<UIFont>& font) {
    NSAttributes a = attributes(font);
    auto style = NSParagraphStyle::defaultParagraphStyle()->mutableCopy();
    style->setLineSpacing(std::min<CGFloat>(3, 0.2 * font->lineHeight()));
    style->setMaximumLineHeight(font->lineHeight() + 3);
    a.set(NSParagraphStyleAttributeName, Value(style));
    a.set(NSForegroundColorAttributeName, Value(UIColor::colorWithRed_green_blue_alpha(0.2, 0.1, 0.4, 1)));
    return a;
}

std::vector<uint8_t> pixelsOf(const TextLayout& layout, CGPoint origin) {
    UIGraphicsBeginImageContextWithOptions({260, 120}, false, 2);
    layout.draw(UIGraphicsGetCurrentContext(), origin);
    return UIGraphicsGetImageAndEndImageContext()->CGImage()->dataProvider()->bytes();
}

// The text of `text` after its first `keptLines` lines at `width`, cut after `words` words and
// ended with an ellipsis: the last line a label would show.
std::string lastLineAfter(const TextLayout& full, const std::string& text, size_t keptLines, int words) {
    size_t end = full.lines()[keptLines].begin;
    for (int w = 0; w < words; ++w) end = text.find(' ', end + 1);
    return text.substr(full.lines()[keptLines].begin, end - full.lines()[keptLines].begin) + "\u2026";
}
} // namespace

// A text's first lines from its whole layout and a last line laid out alone, joined, are what
// laying out the joined text gives: lines, ranges, carets, size and pixels, accents standing above
// the line box included (the clip the drawing keeps).
TEST(TextLayout, JoinedLinesAreTheJoinedTextLaidOut) {
    const std::string text = "Élan and Ärger kept the lamp lit for forty years, and the keeper meant to keep it that way "
                             "through every storm the coast could send.";
    const struct {
        const char* font;
        CGFloat size, width;
        size_t keptLines;
        int words;
        CGPoint origin;
    } cases[] = {
        {"Helvetica", 14, 200, 1, 2, {0, 0}},
        {"Georgia", 17, 150, 2, 2, {3, 5}},
        {"Noteworthy-Bold", 16, 240, 1, 3, {0, 2}},
        {"Helvetica", 12, 120, 0, 2, {1, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.font) + " at " + std::to_string(c.width) + ", kept " + std::to_string(c.keptLines));
        const NSAttributes a = labelAttributes(UIFont::fontWithName_size(c.font, c.size));
        const TextLayout full(NSAttributedString(text, a), {c.width, 0}, true, 0);
        ASSERT_GT(full.lines().size(), c.keptLines + 1);
        const std::string last = lastLineAfter(full, text, c.keptLines, c.words);
        const TextLayout alone(NSAttributedString(last, a), {0, 0}, true, 0);
        ASSERT_LE(alone.size().width, c.width);
        const auto joined = TextLayout::joiningLines(full, c.keptLines, alone);
        ASSERT_TRUE(joined);
        const std::string whole = text.substr(0, full.lines()[c.keptLines].begin) + last;
        const TextLayout expected(NSAttributedString(whole, a), {c.width, 0}, true, static_cast<int>(c.keptLines) + 1);
        const auto lines = joined->lines(), expectedLines = expected.lines();
        ASSERT_EQ(lines.size(), expectedLines.size());
        for (size_t i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(lines[i].begin, expectedLines[i].begin);
            EXPECT_EQ(lines[i].end, expectedLines[i].end);
            EXPECT_EQ(lines[i].rect, expectedLines[i].rect);
            EXPECT_EQ(lines[i].baseline, expectedLines[i].baseline);
            EXPECT_EQ(joined->xRangesOfLine(i, 7, whole.size()), expected.xRangesOfLine(i, 7, whole.size()));
        }
        EXPECT_EQ(joined->size(), expected.size());
        for (size_t index : {size_t(0), size_t(12), whole.size() - last.size() + 2, whole.size()})
            EXPECT_EQ(joined->caretRectForIndex(index), expected.caretRectForIndex(index)) << index;
        EXPECT_TRUE(pixelsOf(*joined, c.origin) == pixelsOf(expected, c.origin));
    }
}

// Where a line laid out alone could come out otherwise after the others, nothing is joined and the
// caller lays the text out whole.
TEST(TextLayout, JoinsNoLineThatCouldLayOutOtherwise) {
    const auto a = labelAttributes(UIFont::systemFontOfSize(14));
    const struct {
        const char* why;
        std::string text;
        std::string last; // empty: words after the kept line
        int words = 2;
    } cases[] = {
        {"right to left", kHebrew, ""},
        {"two scripts", "The keeper wrote жизнь and λόγος in the margin of every page of the log he kept for years", ""},
        {"a fallback font on the last line", "The keeper kept the lamp lit for forty years and drew \U0001F600 \U0001F600 in the log", "\U0001F600 \U0001F600…"},
        {"a word cut short could fit the kept line", "Keeper antidisestablishmentarianisms", "antidisestablishment…"},
        {"no place to break in what the lines share", kPangram + " " + kPangram, "", 1},
        {"a last line of two", kPangram + " " + kPangram, "jumps\nover…"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const TextLayout full(NSAttributedString(c.text, a), {200, 0}, true, 0);
        ASSERT_GT(full.lines().size(), 1u);
        const std::string last = c.last.empty() ? lastLineAfter(full, c.text, 1, c.words) : c.last;
        const TextLayout alone(NSAttributedString(last, a), {0, 0}, true, 0);
        EXPECT_FALSE(TextLayout::joiningLines(full, 1, alone));
    }
}

// A line that measures its text as that text laid out alone would: the width of every start of the
// line's text is the same read from the whole layout as from the rest of the text on one line.
// Lines that could measure otherwise say so.
TEST(TextLayout, TellsWhichLinesMeasureTheirTextAsAlone) {
    const struct {
        const char* why;
        const char* font;
        CGFloat width;
        std::string text;
        size_t line;
        bool alone;
    } cases[] = {
        {"plain text", "Helvetica", 200, "The keeper meant to keep it that way through every storm the coast could send", 1, true},
        {"accents and kerning pairs", "Georgia", 170, "Élan and Ärger kept AVAWA Tower lamps lit, Yacht Avenue to Tower Quay, for forty years", 0, true},
        {"right to left", "Helvetica", 200, kHebrew, 1, false},
        {"two scripts", "Helvetica", 200, "The keeper wrote жизнь and λόγος in the margin of every page of the log", 0, false},
        {"a line ended by a line feed", "Helvetica", 200, "The keeper\nmeant to keep it that way through every storm", 0, false},
        {"a word broken across lines", "Helvetica", 100, "Antidisestablishmentarianisms everywhere", 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const NSAttributes a = labelAttributes(UIFont::fontWithName_size(c.font, 14));
        const TextLayout full(NSAttributedString(c.text, a), {c.width, 0}, true, 0);
        ASSERT_GT(full.lines().size(), c.line + 1);
        EXPECT_EQ(full.measuresLineAsAlone(c.line), c.alone);
        if (!c.alone) continue;
        const TextLayout::Line line = full.lines()[c.line];
        const TextLayout rest(NSAttributedString(c.text.substr(line.begin), a), {0, 0}, false, 1);
        auto width = [](const std::vector<std::pair<CGFloat, CGFloat>>& ranges) {
            CGFloat w = 0;
            for (const auto& [l, r] : ranges) w += r - l;
            return w;
        };
        for (size_t end = line.begin + 1; end < line.end; ++end) {
            if ((c.text[end] & 0xC0) == 0x80) continue; // inside a character
            EXPECT_EQ(width(full.xRangesOfLine(c.line, line.begin, end)), width(rest.xRangesOfLine(0, 0, end - line.begin))) << end;
        }
    }
}

// A word longer than a thousand characters (a pasted blob) is wrapped at its characters from where
// it starts, as the rest of its paragraph: Pango, asked to wrap at words first, tries each line's
// words and takes time growing with the square of such a word's length (a note of 100,000 letters:
// tens of seconds). Ordinary words still wrap whole, and a shorter long word still begins a line.
TEST(TextLayout, AWordLongerThanAThousandCharactersWrapsAtCharacters) {
    const auto font = UIFont::systemFontOfSize(14);
    struct Case {
        const char* name;
        size_t wordLength;
        bool wordStartsTheFirstLine;  // else the first line is "Harbor " alone
    } cases[] = {{"a word of 1,000 letters", 1000, false}, {"a word of 1,001 letters", 1001, true}, {"one of 100,000", 100000, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = "Harbor " + std::string(c.wordLength, 'x') + " lights";
        const TextLayout layout(NSAttributedString(text, attributes(font)), {200, 0}, true, 0);
        const auto lines = layout.lines();
        ASSERT_GT(lines.size(), 5u);
        EXPECT_EQ(lines[0].end > std::string("Harbor ").size(), c.wordStartsTheFirstLine) << "first line ends at " << lines[0].end;
        // The lines inside the word are full, each starting where the one before ended.
        for (size_t i = 1; i + 2 < lines.size(); ++i) {
            EXPECT_EQ(lines[i].begin, lines[i - 1].end);
            EXPECT_GT(lines[i].rect.size.width, 190) << "line " << i;
        }
        EXPECT_EQ(lines.back().end, text.size());
    }
}

namespace {
// What a text view gives its text: one font, colour and paragraph style over all of it.
NSAttributes editedTextAttributes(const char* font, CGFloat size, NSTextAlignment alignment, CGFloat paragraphSpacing) {
    NSAttributes a = attributes(UIFont::fontWithName_size(font, size));
    auto style = NSParagraphStyle::defaultParagraphStyle()->mutableCopy();
    style->setAlignment(alignment);
    style->setParagraphSpacing(paragraphSpacing);
    a.set(NSParagraphStyleAttributeName, Value(style));
    return a;
}

// Two layouts of one text answer alike: lines, carets, selections, size and pixels.
void expectSameLayout(const TextLayout& actual, const TextLayout& expected, const std::string& text) {
    EXPECT_EQ(actual.size(), expected.size());
    const auto lines = actual.lines(), expectedLines = expected.lines();
    ASSERT_EQ(lines.size(), expectedLines.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].begin, expectedLines[i].begin) << "line " << i;
        EXPECT_EQ(lines[i].end, expectedLines[i].end) << "line " << i;
        EXPECT_EQ(lines[i].rect, expectedLines[i].rect) << "line " << i;
        EXPECT_EQ(lines[i].baseline, expectedLines[i].baseline) << "line " << i;
        EXPECT_EQ(lines[i].rightToLeft, expectedLines[i].rightToLeft) << "line " << i;
    }
    for (size_t index = 0; index <= text.size(); index += 7)
        EXPECT_EQ(actual.caretRectForIndex(index), expected.caretRectForIndex(index)) << index;
    EXPECT_EQ(actual.caretRectForIndex(text.size()), expected.caretRectForIndex(text.size()));
    EXPECT_EQ(actual.rectsForRange(3, text.size() - 2), expected.rectsForRange(3, text.size() - 2));
    EXPECT_EQ(actual.firstRectForRange(5, text.size()), expected.firstRectForRange(5, text.size()));
    EXPECT_TRUE(pixelsOf(actual, {2, 3}) == pixelsOf(expected, {2, 3}));
}

const std::string kEditedNote = "Harbor lights at night over the water.\n\nA ferry crossed slowly while gulls circled above "
                                "its deck, and the keeper watched.\nLast line\n";
} // namespace

// Text kept paragraph by paragraph for editing lays out as the constructor lays out the whole:
// plain and empty paragraphs, a trailing break, right-to-left text, paragraphs in both directions, a
// paragraph that wraps at characters, every alignment. Paragraphs spaced apart, a line limit, a
// height or truncation: laid out as the constructor does, not kept by paragraph.
TEST(TextLayout, TextKeptByParagraphLaysOutAsTheWholeText) {
    const std::string longWord(1200, 'x');
    const struct {
        const char* name;
        std::string text;
        NSTextAlignment alignment;
        CGFloat paragraphSpacing;
        bool kept;
    } cases[] = {
        {"paragraphs", kEditedNote, NSTextAlignmentNatural, 0, true},
        {"centred", kEditedNote, NSTextAlignmentCenter, 0, true},
        {"justified", kEditedNote, NSTextAlignmentJustified, 0, true},
        {"right to left", kHebrew + "\n\n" + kHebrew + "\n", NSTextAlignmentRight, 0, true},
        {"a word too long to wrap by words", "Start of it\n" + longWord + "\nwords after it that wrap", NSTextAlignmentNatural, 0,
         true},
        {"one break", "\n", NSTextAlignmentNatural, 0, true},
        {"spaced", kEditedNote, NSTextAlignmentNatural, 6, false},
        // Paragraphs in both directions: one layout each, as the constructor lays them out.
        {"both directions", "Harbor lights\n" + kHebrew + "\n12 34\nover the water", NSTextAlignmentNatural, 0, true},
        {"both directions, an empty paragraph and a trailing break", "Harbor lights\n\n" + kHebrew + "\n\n12 34\n",
         NSTextAlignmentNatural, 0, true},
        {"both directions, centred", kHebrew + "\nHarbor lights at night over the water, and more words", NSTextAlignmentCenter, 0,
         true},
        {"both directions and a word too long to wrap by words", kHebrew + "\n" + longWord + "\nwords after it that wrap",
         NSTextAlignmentNatural, 0, true},
        {"both directions, spaced", "Harbor lights\n" + kHebrew, NSTextAlignmentNatural, 6, false},
        // Breaks one layout makes otherwise than at each line feed.
        {"carriage returns", "one\r\ntwo\r\nthree\r\n", NSTextAlignmentNatural, 0, false},
        {"a paragraph separator", "a\u2029\nb", NSTextAlignmentNatural, 0, false},
        {"a paragraph opening with a combining mark", "ab\n\u0301", NSTextAlignmentNatural, 0, false},
        {"one opening with a vowel sign", "ab\n\u093F", NSTextAlignmentNatural, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const NSAttributedString text(c.text, editedTextAttributes("Georgia", 15, c.alignment, c.paragraphSpacing));
        const auto kept = TextLayout::forEditing(text, {230, 0}, 0);
        EXPECT_EQ(kept->isKeptByParagraph(), c.kept);
        expectSameLayout(*kept, TextLayout(text, {230, 0}, true, 0), c.text);
    }
    auto truncating = editedTextAttributes("Georgia", 15, NSTextAlignmentNatural, 0);
    auto style = NSParagraphStyle::defaultParagraphStyle()->mutableCopy();
    style->setLineBreakMode(NSLineBreakByTruncatingTail);
    truncating.set(NSParagraphStyleAttributeName, Value(style));
    const NSAttributedString plain(kEditedNote, editedTextAttributes("Georgia", 15, NSTextAlignmentNatural, 0));
    EXPECT_FALSE(TextLayout::forEditing(plain, {230, 0}, 2)->isKeptByParagraph());
    EXPECT_FALSE(TextLayout::forEditing(plain, {230, 40}, 0)->isKeptByParagraph());
    EXPECT_FALSE(TextLayout::forEditing(NSAttributedString(kEditedNote, truncating), {230, 0}, 0)->isKeptByParagraph());
}

// Paragraphs of both directions are laid out apart at every paragraph break Pango knows: a carriage
// return, alone or before a line feed, and a paragraph separator break as a line feed does (one line
// each, each paragraph in its own direction), where the right-to-left paragraph ran left to right and
// each carriage return made an empty line of its own.
TEST(TextLayout, ParagraphsOfBothDirectionsBreakAtEveryParagraphBreak) {
    const NSAttributes a = attributes(UIFont::systemFontOfSize(14));
    const std::string hebrew = kHebrew.substr(0, 6);
    const TextLayout byLineFeeds(NSAttributedString("abc\n" + hebrew + "\nend", a), {300, 0}, true, 0);
    const auto expected = byLineFeeds.lines();
    ASSERT_EQ(expected.size(), 3u);
    ASSERT_TRUE(expected[1].rightToLeft);
    for (const std::string breakText : {"\r\n", "\r", "\u2029"}) {
        SCOPED_TRACE(::testing::PrintToString(breakText));
        const TextLayout layout(NSAttributedString("abc" + breakText + hebrew + breakText + "end", a), {300, 0}, true, 0);
        EXPECT_EQ(layout.size(), byLineFeeds.size());
        const auto lines = layout.lines();
        ASSERT_EQ(lines.size(), expected.size());
        for (size_t i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(lines[i].rect, expected[i].rect) << "line " << i;
            EXPECT_EQ(lines[i].rightToLeft, expected[i].rightToLeft) << "line " << i;
        }
    }
}

// A text that ends with a line break has an empty last line of its own font's height (not the
// default font's), and the caret after the break stands on it, below the line before: laid out whole
// or kept by paragraph, in one direction or both.
TEST(TextLayout, TheEmptyLineAfterABreakThatEndsTheTextIsOfTheTextsFont) {
    const auto font = UIFont::systemFontOfSize(30);
    for (const std::string& text : {std::string("abc\nxyz\n"), "abc\n" + kHebrew.substr(0, 6) + "\n"}) {
        SCOPED_TRACE(text);
        const NSAttributedString styled(text, attributes(font));
        const TextLayout whole(styled, {300, 0}, true, 0);
        const auto kept = TextLayout::forEditing(styled, {300, 0}, 0);
        for (const TextLayout* layout : {&whole, static_cast<const TextLayout*>(kept.get())}) {
            const auto lines = layout->lines();
            ASSERT_EQ(lines.size(), 3u);
            EXPECT_NEAR(lines[2].rect.size.height, lines[1].rect.size.height, 0.5);
            EXPECT_NEAR(layout->size().height, 3 * lines[1].rect.size.height, 1.5);
            const CGRect caret = layout->caretRectForIndex(text.size());
            EXPECT_GE(caret.origin.y, CGRectGetMaxY(lines[1].rect) - 0.01);
            EXPECT_NEAR(caret.size.height, lines[1].rect.size.height, 0.5);
        }
    }
}

// An edit lays out again only the paragraphs it touches (one typed into, two joined, one split in
// two, the last one edited away, the ones after a paragraph that changed direction and follow it),
// and the result is the edited text laid out anew.
TEST(TextLayout, AnEditLaysOutOnlyTheParagraphsItTouches) {
    const std::string text = kEditedNote + "12 34\nover the water\nend";
    const std::string mixed = "Harbor lights\n\n" + kHebrew + "\n12 34\nover the water\n";
    const size_t ferry = text.find("ferry"), secondBreak = text.find("\n\n") + 1;
    const struct {
        const char* name;
        std::string text;
        size_t begin, removed;
        std::string inserted;
        size_t laidOut;
    } cases[] = {
        {"a letter typed", text, ferry, 0, "e", 1},
        {"a letter deleted", text, ferry, 1, "", 1},
        {"a break typed", text, ferry, 0, "\n", 2},
        {"a break deleted", text, secondBreak, 1, "", 1},
        {"across paragraphs", text, 10, ferry - 10, "and", 1},
        {"typed at the end", text, text.size(), 0, "s", 1},
        {"typed at the start", text, 0, 0, "The ", 1},
        {"a break typed at the end", text, text.size(), 0, "\n", 1},
        {"the last paragraph deleted", text, text.size() - 3, 3, "", 1},
        {"typed after a break that ends the text", kEditedNote, kEditedNote.size(), 0, "More", 2},
        // The empty paragraph and "12 34", without a direction of their own, follow the first.
        {"the text turned right to left", "Harbor\n\n12 34", 0, 6, kHebrew, 3},
        {"a paragraph typed in the other direction", text, 0, 0, kHebrew + "\n", 2},
        {"typed into one of paragraphs in both directions", mixed, mixed.find(kHebrew) + kHebrew.size(), 0, " x", 1},
        {"a break typed among paragraphs in both directions", mixed, mixed.find("12"), 0, "\n", 2},
    };
    const NSAttributes a = editedTextAttributes("Georgia", 15, NSTextAlignmentNatural, 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto before = TextLayout::forEditing(NSAttributedString(c.text, a), {230, 0}, 0);
        ASSERT_TRUE(before->isKeptByParagraph());
        std::string edited = c.text;
        edited.replace(c.begin, c.removed, c.inserted);
        const NSAttributedString after(edited, a);
        const auto updated = TextLayout::afterEdit(*before, after, c.begin, c.begin + c.removed, c.begin + c.inserted.size());
        ASSERT_TRUE(updated);
        EXPECT_EQ(updated->laidOutParagraphs(), c.laidOut);
        expectSameLayout(*updated, TextLayout(after, {230, 0}, true, 0), edited);
        expectSameLayout(*updated, *TextLayout::forEditing(after, {230, 0}, 0), edited);
    }
    // Edits after which the constructor would lay the text out otherwise: laid out anew by the caller.
    const auto before = TextLayout::forEditing(NSAttributedString(text, a), {230, 0}, 0);
    const std::string longWord(1200, 'x');
    EXPECT_FALSE(TextLayout::afterEdit(*before, NSAttributedString(longWord + text, a), 0, 0, longWord.size()))
        << "a word too long to wrap by words wraps all at characters";
    EXPECT_FALSE(TextLayout::afterEdit(*before, NSAttributedString("\r" + text, a), 0, 0, 1)) << "a carriage return typed";
    const size_t p = text.find('\n') + 1;
    EXPECT_FALSE(TextLayout::afterEdit(*before, NSAttributedString(text.substr(0, p) + "\u0301" + text.substr(p), a), p, p, p + 2))
        << "a paragraph now opens with a combining mark";
}
