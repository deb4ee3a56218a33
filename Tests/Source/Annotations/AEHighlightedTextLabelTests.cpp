/*
 * Checks which part of an annotation's text a highlighted label shows, where it draws the
 * highlight behind that text, and how a ruled view paints its lines. Most label tests follow one
 * path: the fixture stores an annotation with a text and a selected part, the label takes it
 * through setAnnotation, and drawing the label creates the highlight layers that are then
 * measured. Drawing has to come before a look at those layers, because setting an annotation only
 * clears the old ones. The static functions for text, lines and size need no label, just
 * annotation, font, width and line count.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "Annotations/AEHighlightedTextLabel.h"
#include "Annotations/AENoteLinesView.h"
#include "Platform/UIKit/ViewTestSupport.h"
#include "Source/Annotations/AnnotationImageTestSupport.h"
#include "Source/Annotations/AnnotationTestSupport.h"
#include "UIKit/UIGraphics.h"

using annotation_tests::AnnotationStoreTest;
using annotation_tests::pixelAt;

namespace {

class AEHighlightedTextLabelTest : public AnnotationStoreTest {
protected:
    // Callers pass a selected text that occurs word for word in the representative text, which
    // gives the label a passage to find and highlight. Within one test each annotation gets its
    // own uuid.
    AEAnnotationRef annotation(const std::string& uuid, const std::string& representative, const std::string& selected) {
        auto a = insert("book", uuid);
        a->setAnnotationRepresentativeText(representative);
        a->setAnnotationSelectedText(selected);
        a->setAnnotationStyle(2);
        return a;
    }
    // Draws the label's text as its text view would, and answers the highlight's line rectangles.
    std::vector<CGRect> draw(AEHighlightedTextLabel& label) {
        // The picture itself is thrown away. The context is there for the label to draw into, and
        // the highlight layers left behind by the drawing are what the callers measure.
        UIGraphicsBeginImageContextWithOptions(label.bounds().size, false, 1);
        label.drawLabelInRect(label.bounds());
        UIGraphicsEndImageContext();
        std::vector<CGRect> rects;
        for (const auto& layer : label.renderingController()->highlightLayers())
            rects.push_back(*AEHighlightRenderingController::renderedRectOfLayer(*layer));
        return rects;
    }
};

// At about 200 characters this is longer than the 90 and 135 that two and three lines ask for, so
// it has to be shortened. "Morning came slowly" opens it and "the old ferryman" closes it, so a
// test can put the passage at either end.
constexpr const char* kLongExcerpt =
    "Morning came slowly over the harbour, and the boats rocked at their moorings while the gulls argued over scraps "
    "that the fishermen threw from the pier; nobody was in a hurry, least of all the old ferryman.";

TEST_F(AEHighlightedTextLabelTest, AsksForFortyFiveCharactersALine) {
    auto a = annotation("a", kLongExcerpt, "the old ferryman");
    const auto font = UIFont::systemFontOfSize(14);
    for (size_t lines : {2u, 3u}) {
        SCOPED_TRACE(lines);
        // The annotation builds the expected excerpt itself, with a limit of 45 * 2 = 90 and then
        // 45 * 3 = 135 characters, so only the limit is pinned here and not the wording of the
        // excerpt.
        EXPECT_EQ(AEHighlightedTextLabel::preparedTextForAnnotation(*a, font, lines)->string(),
                  AEAnnotation::annotatedAttributedStringForAnnotation_withPossibleLength(*a, 45 * lines)->string());
    }
}

TEST_F(AEHighlightedTextLabelTest, CutsTheLastLineWithTheEllipsis) {
    auto a = annotation("a", kLongExcerpt, "Morning came slowly");
    const auto lines = AEHighlightedTextLabel::shownLinesForAnnotation_font_width_numberOfLines(*a, UIFont::systemFontOfSize(14), 200, 2);
    ASSERT_EQ(lines.size(), 2u);
    // Searching backwards from position 0 can match only at position 0, so this asks whether the
    // line starts with the passage.
    EXPECT_EQ(lines[0].rfind("Morning came slowly", 0), 0u);
    // The ellipsis takes three bytes in UTF-8, hence the last three bytes of the line.
    EXPECT_EQ(lines[1].substr(lines[1].size() - 3), "\u2026");
    // A short text is shown as it is.
    auto shortOne = annotation("s", "A short line.", "short");
    EXPECT_EQ(AEHighlightedTextLabel::shownLinesForAnnotation_font_width_numberOfLines(*shortOne, UIFont::systemFontOfSize(14), 200, 2),
              std::vector<std::string>{"A short line."});
}

// 45 characters a line is what a wide label's line holds; in a narrow one (two columns on a phone)
// the context in front of the passage would fill both lines and the cut would fall before the
// passage itself. The label shows the passage at every width, and keeps the full excerpt where it
// fits.
TEST_F(AEHighlightedTextLabelTest, ThePassageShowsAtEveryWidth) {
    // Some 200 characters stand in front of "weather", so an excerpt that starts at the beginning
    // of the text would lose it at either line count's limit.
    auto a = annotation("w",
                        "The lamp at Gull Point had not gone out in forty years, and Marta meant to keep it that way. Every evening she "
                        "climbed the hundred and twelve steps, wound the clockwork, trimmed the wick and wrote the weather into the logbook.",
                        "weather");
    const auto font = UIFont::fontWithName_size("Georgia", 13);
    for (CGFloat width : {120.0, 163.5, 268.0, 420.0}) {
        SCOPED_TRACE(width);
        const auto lines = AEHighlightedTextLabel::shownLinesForAnnotation_font_width_numberOfLines(*a, font, width, 2);
        std::string shown;
        // The lines are joined with nothing between them. The same joining is compared with the
        // full excerpt at the end of the test, where a line that dropped the space it was broken
        // at would show up as a difference.
        for (const auto& line : lines) shown += line;
        EXPECT_NE(shown.find("weather"), std::string::npos) << shown;
        EXPECT_LE(lines.size(), 2u);
        // The static function answers only text, so the same width also goes through a real label,
        // whose drawing must yield at least one highlight rectangle.
        AEHighlightedTextLabel label(CGRectMake(0, 0, width, 40));
        label.setFont(font);
        label.setAnnotation(a);
        EXPECT_FALSE(draw(label).empty()) << "the passage's highlight is drawn";
    }
    // Where the 90 characters fit, the excerpt is the one asked for.
    const auto wide = AEHighlightedTextLabel::shownLinesForAnnotation_font_width_numberOfLines(*a, font, 420, 2);
    std::string shown;
    for (const auto& line : wide) shown += line;
    EXPECT_EQ(shown, AEHighlightedTextLabel::preparedTextForAnnotation(*a, font, 2)->string());
}

TEST_F(AEHighlightedTextLabelTest, HighlightStartsAtTheSelectionOnEitherSide) {
    // Both texts fit on one line of a 300 point label, so exactly one rectangle is expected and
    // its place alone tells whether the direction of the text was followed.
    struct Case {
        const char* name;
        std::string text, selected;
        bool fromRight;
    } cases[] = {
        {"left to right", "Plain words then the part.", "the part", false},
        {"right to left", "\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD \u05D5\u05E2\u05D5\u05D3", "\u05E9\u05DC\u05D5\u05DD", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AEHighlightedTextLabel label(CGRectMake(0, 0, 300, 40));
        label.setAnnotation(annotation(c.name, c.text, c.selected));
        const auto rects = draw(label);
        ASSERT_EQ(rects.size(), 1u);
        const CGRect r = rects[0];
        if (c.fromRight) {
            EXPECT_GT(CGRectGetMaxX(r), 250);  // the selection is the first word, on the right
            EXPECT_GT(r.origin.x, 150);
        } else {
            // "the part" comes after the 17 characters of "Plain words then ", so a highlight at
            // the left edge would mean the width of the text in front was ignored.
            EXPECT_GT(r.origin.x, 60);  // a few words in, not from the line's start
            EXPECT_LT(CGRectGetMaxX(r), 250);
        }
        EXPECT_GT(r.size.width, 20);
        // The highlight sits behind the text view.
        EXPECT_EQ(label.layer()->sublayers().front(), label.renderingController()->highlightLayers().front());
        EXPECT_EQ(label.layer()->sublayers().back(), label.textView()->layer());
    }
}

// A highlight is placed for one text and means nothing for another, so setAnnotation has to drop
// the old layers at once, and the next drawing makes new ones.
TEST_F(AEHighlightedTextLabelTest, ReplacingTheAnnotationTakesTheOldHighlightAway) {
    AEHighlightedTextLabel label(CGRectMake(0, 0, 300, 40));
    label.setAnnotation(annotation("one", "First text here.", "text"));
    draw(label);
    // One highlight layer plus the layer of the text view.
    ASSERT_EQ(label.layer()->sublayers().size(), 2u);
    label.setAnnotation(annotation("two", "Second text.", "Second"));
    EXPECT_EQ(label.layer()->sublayers().size(), 1u);  // only the text view before the next drawing
    EXPECT_EQ(label.renderingController()->highlightLayers().size(), 0u);
    draw(label);
    EXPECT_EQ(label.renderingController()->highlightLayers().size(), 1u);
    EXPECT_FALSE(label.isEmpty());
    // Null is an accepted annotation and empties the label.
    label.setAnnotation(nullptr);
    EXPECT_TRUE(label.isEmpty());
}

TEST_F(AEHighlightedTextLabelTest, SizesToItsLines) {
    auto a = annotation("a", kLongExcerpt, "Morning came slowly");
    const auto font = UIFont::systemFontOfSize(14);
    const CGSize two = AEHighlightedTextLabel::sizeForAnnotation_font_width_numberOfLines(*a, font, 200, 2);
    const CGSize three = AEHighlightedTextLabel::sizeForAnnotation_font_width_numberOfLines(*a, font, 200, 3);
    EXPECT_LE(two.width, 200);
    // The excerpt is long enough to wrap, so its lines should fill most of the 200 points; a much
    // smaller width would mean the text was not laid out across the label.
    EXPECT_GT(two.width, 150);
    EXPECT_GT(three.height, two.height);
    // The descender is negative, so subtracting it adds the depth below the baseline to the
    // ascender. Two lines must be at least twice that high, with one point left for rounding.
    EXPECT_GT(two.height, 2 * (font->ascender() - font->descender()) - 1);
    // The run "\r\n\r\n" becomes a single newline, the plain "\n" stays as it is, and the lone
    // "\r" at the end turns into "\n". The string is changed in place.
    auto text = std::make_shared<NSAttributedString>("a\r\n\r\nb\nc\r");
    AEHighlightedTextLabel::collapseNewlinesForMutableAttributedString(*text);
    EXPECT_EQ(text->string(), "a\nb\nc\n");
}

// A label in a window draws while the window renders: its first picture has the highlight, with
// no second render to attach it.
TEST_F(AEHighlightedTextLabelTest, OneRenderShowsTheHighlight) {
    ViewFixture f({300, 40});
    auto label = std::make_shared<AEHighlightedTextLabel>(CGRectMake(0, 0, 300, 40));
    label->setAnnotation(annotation("a", "Plain words then the marked part.", "the marked part"));
    f.window->addSubview(label);
    f.window->layoutIfNeeded();
    const CGContextRef& bitmap = f.window->renderIfNeeded();
    ASSERT_EQ(f.window->renderCount(), 1u);
    ASSERT_EQ(label->renderingController()->highlightLayers().size(), 1u);
    // The text is black on white: only the highlight brings colour.
    size_t coloured = 0;
    for (size_t y = 0; y < bitmap->height(); ++y)
        for (size_t x = 0; x < bitmap->width(); ++x) {
            const uint8_t* d = bitmap->data() + y * bitmap->bytesPerRow() + x * 4;
            // Black, white and the greys at the edges of letters have three equal channels and a
            // spread of 0, so a spread above 40 means real colour. The order of the three channels
            // does not matter, and the fourth byte, alpha, is left out.
            if (std::max({d[0], d[1], d[2]}) - std::min({d[0], d[1], d[2]}) > 40) ++coloured;
        }
    EXPECT_GT(coloured, 300u);
}

// No line height is set at first, so the 29 points between rules are the view's default: 0, 29, 58
// and 87 are painted and the next, 116, falls outside the 100 point view. Row 30 being clear shows
// that a rule is one pixel thick.
TEST(AENoteLinesView, RulesALineEveryLineHeight) {
    AENoteLinesView view(CGRectMake(0, 0, 40, 100));
    view.setLineColor(UIColor::blackColor());
    UIGraphicsBeginImageContextWithOptions({40, 100}, false, 1);
    view.drawRect(view.bounds());
    // The image has to be taken while the context is still current, before it is ended.
    const UIImageRef image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    for (size_t y : {0u, 29u, 58u, 87u}) EXPECT_EQ(pixelAt(*image, 20, y)[3], 255) << y;
    for (size_t y : {14u, 30u, 99u}) EXPECT_EQ(pixelAt(*image, 20, y)[3], 0) << y;
    view.setLineHeight(0);  // draws nothing rather than looping
    UIGraphicsBeginImageContextWithOptions({40, 100}, false, 1);
    view.drawRect(view.bounds());
    UIGraphicsEndImageContext();
}

}  // namespace
