/*
 * Checks how highlight lines become images and layers: the choice of artwork variant, the
 * rectangles and insets, the pixels drawn, and the controller's handling of layers. Variant, name,
 * inset and image checks call static functions of AEHighlightRenderingController, while the layer
 * tests keep a controller and change its highlights step by step. Those steps build on each other,
 * so their order matters. Lines are shared between test and highlight, which lets a test move a
 * line and then ask the controller to update.
 */
#include <gtest/gtest.h>

#include <cmath>

#include <stdlib.h>

#include "Annotations/AEHighlightRenderingController.h"
#include "Annotations/AEAnnotationArtwork.h"
#include "Annotations/AERandomSequence.h"
#include "Source/Annotations/AnnotationImageTestSupport.h"
#include "Source/Annotations/AnnotationTestSupport.h"

using annotation_tests::AnnotationStoreTest;
using annotation_tests::pixelAt;
using C = AEHighlightRenderingController;

namespace {

// Sets the two rectangles separately because they play different parts: the full one feeds the
// choice of variant, while the current one also sets where and how large the stroke is drawn.
AEHighlightLineRef lineAt(CGRect full, CGRect current) {
    auto line = AEHighlightLine::line();
    line->setFullLineRect(full);
    line->setCurrentLineRect(current);
    return line;
}

class AEHighlightTest : public AnnotationStoreTest {
protected:
    // The vector is moved in, but its elements are shared pointers to the same lines, so later
    // changes made through the test's own variables reach the highlight.
    AEHighlightRef highlight(const std::string& uuid, int64_t style, std::vector<AEHighlightLineRef> lines, bool underline = false) {
        auto a = insert("book", uuid);
        a->setAnnotationStyle(style);
        a->setAnnotationIsUnderline(underline);
        return AEHighlight::highlightWithAnnotation_lines(a, std::move(lines));
    }
};

TEST(AERandomSequence, MatchesTheCLibraryWithoutTouchingItsState) {
    // The seeds include 0 and the largest signed and unsigned 32-bit values, where a slip in
    // signed arithmetic would show.
    for (uint32_t seed : {0u, 1u, 42u, 317u, 2147483647u, 4294967295u}) {
        // The library's own generator on private state, so the process-wide one is left alone here too.
        char state[128];
        // Must be zeroed, as initstate_r looks at the old state pointer in it. The 128 byte buffer
        // matches the default state size of random(); another size would select a different
        // generator.
        random_data data{};
        initstate_r(seed, state, sizeof state, &data);
        AERandomSequence ours(seed);
        for (int i = 0; i < 50; ++i) {
            int32_t expected = 0;
            random_r(&data, &expected);
            // Stops at the first wrong draw, since later draws depend on earlier ones and would
            // only repeat the failure.
            ASSERT_EQ(ours.next(), expected) << "seed " << seed << " draw " << i;
        }
    }
}

TEST_F(AEHighlightTest, VariantComesFromTheLinePositionAlone) {
    // The seed is the sum of two coordinates, truncated toward zero: 20 + 100.7 gives 120, and -30
    // + 12.5 = -17.5 gives -17, which wraps to 4294967279 as an unsigned seed. The vertical row
    // uses the same rectangles with the axes swapped, 0 + 40.
    struct Case {
        CGRect full, current;
        bool singleWord, vertical;
        uint32_t seed;
    } cases[] = {
        {{20, 0, 300, 20}, {40, 100.7, 50, 20}, false, false, 120},  // min x of full + min y of current, truncated
        {{20, 0, 300, 20}, {40, 100.7, 50, 20}, false, true, 40},    // vertical: min y of full + min x of current
        {{-30, 0, 300, 20}, {40, 12.5, 50, 20}, false, false, uint32_t(-17)},
        {{20, 0, 300, 20}, {40, 100, 50, 20}, true, false, 0},  // a single word: always 2
    };
    srandom(7);
    // Remembers the first draw after seeding with 7. If choosing a variant drew from or reseeded
    // the shared generator, the same draw at the end would come out different.
    const long before = random();
    for (const Case& c : cases) {
        auto line = lineAt(c.full, c.current);
        line->setIsSingleWord(c.singleWord);
        for (unsigned n : {3u, 4u}) {
            unsigned expected = 2;
            if (!c.singleWord) {
                char state[128];
                random_data data{};
                initstate_r(c.seed, state, sizeof state, &data);
                int32_t r = 0;
                random_r(&data, &r);
                // Only the first draw after seeding is used. The remainder plus one gives 1 to n,
                // matching artwork names that count from 1.
                expected = static_cast<unsigned>(r) % n + 1;
            }
            EXPECT_EQ(C::p_variantForLine_outOf_isVertical(*line, n, c.vertical), expected);
        }
    }
    // Choosing a variant does not reseed the process-wide generator.
    srandom(7);
    for (const Case& c : cases) C::p_variantForLine_outOf_isVertical(*lineAt(c.full, c.current), 4, false);
    EXPECT_EQ(random(), before);
}

TEST_F(AEHighlightTest, ArtworkNamesFollowTheWidthAndInsetsTheKind) {
    // The widths 100 and 442 are inclusive upper bounds: 100 still takes the _100 artwork and 101
    // moves on to _442. Anything above 442 takes the name without a width.
    struct Case {
        CGFloat width;
        const char* suffix;
    } cases[] = {{40, "_100"}, {100, "_100"}, {101, "_442"}, {442, "_442"}, {443, ""}};
    auto line = lineAt({0, 0, 500, 20}, {0, 0, 100, 20});
    // A single word always gets variant 2, which fixes the ending of the names tested below.
    line->setIsSingleWord(true);
    for (const Case& c : cases) {
        EXPECT_EQ(C::p_highlightMaskFileForHighlightLine_width_isVertical(*line, c.width, false), std::string("AEHighlightMask") + c.suffix + "-2");
        EXPECT_EQ(C::p_striationFileForHighlightLine_width_isVertical(*line, c.width, false), std::string("AEHighlightStriations") + c.suffix + "-2");
    }
    EXPECT_EQ(C::p_underlineFileForHighlightLine_invertedContent_isVertical(*line, true, false), "AEUnderline-2-Night");

    const auto marker = highlight("m", 3, {line});
    const auto underline = highlight("u", 0, {line}, true);
    // The order is top, left, bottom, right, and a negative inset grows the rectangle. A marker
    // therefore reaches 11 points past each end, while an underline keeps the width of its text.
    EXPECT_EQ(C::insetsForHighlight(*marker), UIEdgeInsetsMake(1, -11, -4, -11));
    EXPECT_EQ(C::insetsForHighlight(*underline), UIEdgeInsetsMake(1, 0, -4, 0));
    marker->setIsVertical(true);
    // For vertical text the insets turn with the line: the 11 point overhang goes to top and
    // bottom, the 4 points to the left and the 1 point to the right.
    EXPECT_EQ(C::insetsForHighlight_lineRect_numberOfLines(*marker, CGRectZero, 1), UIEdgeInsetsMake(-11, -4, -11, 1));
    marker->setIsVertical(false);
    // The stroke overhangs its text by 11 points each side, one point lower and four below.
    auto text = lineAt({10, 10, 300, 20}, {20, 10, 100, 20});
    // Left 20 - 11 = 9, top 10 + 1 = 11, width 100 + 2 * 11 = 122, height 20 - 1 + 4 = 23.
    EXPECT_EQ(C::p_currentLineRectForLine_ofHighlight(*text, *marker), CGRectMake(9, 11, 122, 23));
    // With cap space already included in the rectangle it must come back unchanged, or the
    // overhang would be added twice.
    text->setIncludesCapSpace(true);
    EXPECT_EQ(C::p_currentLineRectForLine_ofHighlight(*text, *marker), CGRectMake(20, 10, 100, 20));
}

TEST_F(AEHighlightTest, LineImagesFillTheStrokeWithTheThemeInBothPasses) {
    for (bool singlePass : {false, true}) {
        for (CGFloat width : {30.0, 100.0, 300.0}) {  // narrow caps, and both artwork sizes
            SCOPED_TRACE(std::string(singlePass ? "single" : "two") + " pass, width " + std::to_string(width));
            auto line = lineAt({0, 0, 400, 20}, {40, 0, width, 20});
            const auto h = highlight("y" + std::to_string(width) + (singlePass ? "s" : "t"), 3, {line});
            const UIImageRef image = C::imageForLine_ofHighlight_invertedContent_isVertical_useSinglePass(*line, *h, false, false, singlePass);
            ASSERT_NE(image, nullptr);
            EXPECT_EQ(image->size(), CGSizeMake(width + 22, 23));
            const CGFloat s = image->scale();
            // pixelAt takes pixels, so points are multiplied by the scale. Halfway across and 12
            // points down a 23 point image is well inside the stroke.
            const auto middle = pixelAt(*image, size_t(image->size().width / 2 * s), size_t(12 * s));
            // Opaque inside the stroke, in the yellow theme's base or striation colour.
            EXPECT_EQ(middle[3], 255);
            // The bounds leave room for both yellow day colours, base 255, 242, 168 and striation
            // 250, 239, 99, because either may lie under the sampled pixel.
            EXPECT_GE(middle[0], 245);
            EXPECT_GE(middle[1], 235);
            EXPECT_LE(middle[2], 170);
            const auto corner = pixelAt(*image, 0, 0);
            EXPECT_LT(corner[3], 128);  // the marker's end is rounded off
        }
    }
    // Vertical text: the image takes the rectangle's own size, the artwork turned into it.
    auto vertical = lineAt({0, 0, 20, 300}, {0, 40, 20, 120});
    vertical->setUnderlineDirection(1);
    // Cap space switches off the overhang, which is why the image below is exactly 20 by 120.
    vertical->setIncludesCapSpace(true);
    const auto v = highlight("v", 2, {vertical});
    v->setIsVertical(true);
    EXPECT_EQ(C::imageForLine_ofHighlight_invertedContent(*vertical, *v, false)->size(), CGSizeMake(20, 120));
    // No colour theme: nothing is filled.
    auto plain = lineAt({0, 0, 400, 20}, {40, 0, 100, 20});
    // Style 0 without the underline flag has no theme. The renderer still returns an image, but
    // its pixels stay transparent.
    const auto none = highlight("n", 0, {plain});
    const UIImageRef clear = C::imageForLine_ofHighlight_invertedContent(*plain, *none, false);
    EXPECT_EQ(pixelAt(*clear, 100, 24)[3], 0);
}

TEST_F(AEHighlightTest, UnderlineSitsUnderTheTextInItsInk) {
    auto line = lineAt({0, 0, 400, 20}, {40, 0, 200, 20});
    line->setUnderlinePosition(18);
    const auto h = highlight("u", 0, {line}, true);
    for (bool night : {false, true}) {
        const UIImageRef image = C::imageForLine_ofHighlight_invertedContent(*line, *h, night);
        ASSERT_NE(image, nullptr);
        // y = 18 - 1 (the inset's top) + 2; the artwork is 4 points high.
        EXPECT_EQ(image->size(), CGSizeMake(200, 23));
        // The width equals the text's 200 points, as underlines have no side overhang, and the
        // height is 20 - 1 + 4 = 23.
        const CGFloat s = image->scale();
        // The underline covers y from 19 to 23, so 21 is its middle; x is 100 - 40 = 60 points
        // into the image. The alpha bound is loose because the artwork need not be solid there.
        EXPECT_GT(pixelAt(*image, size_t(-40 * s + 100 * s), size_t(21 * s))[3], 100);
        // Five points down lies far above the band, so nothing may be drawn there.
        EXPECT_EQ(pixelAt(*image, size_t(100 * s), size_t(5 * s))[3], 0);
    }
}

// A vertical underline's image is its rectangle's width in whole pixels: the quarter turn's inexact
// matrix gave it a transparent extra column (20.5 points at scale 2).
TEST_F(AEHighlightTest, VerticalUnderlineIsItsRectanglesWidth) {
    for (int direction : {1, 2}) {
        SCOPED_TRACE(direction);
        auto line = lineAt({0, 0, 20, 300}, {0, 40, 20, 120});
        line->setUnderlineDirection(direction);
        const auto h = highlight("vu" + std::to_string(direction), 0, {line}, true);
        h->setIsVertical(true);
        const UIImageRef image = C::imageForLine_ofHighlight_invertedContent(*line, *h, false);
        ASSERT_NE(image, nullptr);
        // Compared exactly, without tolerance: at scale 2 a single extra pixel column would make
        // this 20.5.
        EXPECT_EQ(image->size().width, 20);
        const CGFloat s = image->scale();
        EXPECT_EQ(image->size().height * s, std::round(image->size().height * s)) << "a whole number of pixels";
    }
}

TEST_F(AEHighlightTest, LayersFollowTheirLinesAndOrder) {
    C controller;
    auto first = lineAt({0, 0, 300, 20}, {20, 0, 100, 20});
    auto second = lineAt({0, 20, 300, 20}, {0, 20, 50, 20});
    auto marker = highlight("marker", 1, {first, second});
    // The key is built from the annotation's uuid. The lookup further down uses a newly made key,
    // which shows that keys match by content.
    const auto key = C::keyForString("marker");
    controller.addHighlight_forData(marker, key);
    auto layers = controller.highlightLayers();
    ASSERT_EQ(layers.size(), 2u);
    // The frame includes the overhang, 20 - 11 = 9 and 0 + 1 = 1, while renderedRectOfLayer gives
    // back the line's own rectangle without it.
    EXPECT_EQ(layers[0]->frame().origin, CGPointMake(9, 1));
    EXPECT_EQ(C::renderedRectOfLayer(*layers[0]), first->currentLineRect());
    EXPECT_EQ(layers[0]->valueForKey("kAEHighlightLayerCurrentRectKey").asObject<NSObject>() != nullptr, true);
    EXPECT_EQ(controller.annotationUuidForHighlightLayer(layers[1].get()), "marker");
    // A layer the controller did not make has no annotation, which is reported as nullopt.
    EXPECT_EQ(controller.annotationUuidForHighlightLayer(CALayer::layer().get()), std::nullopt);
    EXPECT_EQ(controller.highlightWithData(C::keyForString("marker")), marker);

    // Unmoved lines keep their images; a forced update renders again.
    const auto image = layers[0]->contents();
    // Nothing has moved, so the very same image must stay on the layer. Only the forced update
    // replaces it, even though the inputs are equal.
    controller.updatedHighlight(marker);
    EXPECT_EQ(layers[0]->contents(), image);
    controller.updatedHighlight_forceRerender(marker, true);
    EXPECT_NE(layers[0]->contents(), image);

    // A line at the zero rectangle is hidden, then shown again where it moved to.
    second->setCurrentLineRect(CGRectZero);
    // Changing a line does nothing to its layer by itself; the controller has to be told through
    // an update. The hidden layer stays in place, so layers[1] can be checked again after the line
    // comes back.
    controller.updatedHighlight(marker);
    EXPECT_TRUE(layers[1]->isHidden());
    second->setCurrentLineRect({0, 20, 80, 20});
    controller.updatedHighlight(marker);
    EXPECT_FALSE(layers[1]->isHidden());
    EXPECT_EQ(C::renderedRectOfLayer(*layers[1]), CGRectMake(0, 20, 80, 20));

    // A line added later gets a layer at the next update.
    marker->setLines({first, second, lineAt({0, 40, 300, 20}, {0, 40, 30, 20})});
    controller.updatedHighlight(marker);
    EXPECT_EQ(controller.highlightLayers().size(), 3u);

    // Highlights before underlines, older before newer.
    auto underline = highlight("under", 0, {lineAt({0, 60, 300, 20}, {0, 60, 30, 20})}, true);
    auto newer = highlight("newer", 2, {lineAt({0, 80, 300, 20}, {0, 80, 30, 20})});
    marker->annotation()->setAnnotationModificationDate(NSDate::dateWithTimeIntervalSince1970(100));
    newer->annotation()->setAnnotationModificationDate(NSDate::dateWithTimeIntervalSince1970(200));
    // The underline gets the oldest date and is still expected last, so kind outranks date.
    // Between the two markers the date decides, 100 before 200.
    underline->annotation()->setAnnotationModificationDate(NSDate::dateWithTimeIntervalSince1970(50));
    controller.addHighlight_forData(underline, C::keyForString("under"));
    controller.addHighlight_forData(newer, C::keyForString("newer"));
    std::vector<std::string> order;
    for (const auto& h : C::p_orderHighlights({underline, newer, marker})) order.push_back(*h->annotation()->annotationUuid());
    EXPECT_EQ(order, (std::vector<std::string>{"marker", "newer", "under"}));
    layers = controller.highlightLayers();
    // Three layers for the marker's lines and one for each of the other two highlights.
    ASSERT_EQ(layers.size(), 5u);
    EXPECT_EQ(controller.annotationUuidForHighlightLayer(layers.back().get()), "under");

    // Removing takes the layers off screen; an unknown key does nothing.
    auto host = CALayer::layer();
    // Putting the layers under a host makes removal visible: the marker's three must leave it, so
    // two of five remain both there and in the controller's list.
    for (const auto& l : layers) host->addSublayer(l);
    controller.removeHighlightForData(C::keyForString("nothing"));
    controller.removeHighlightForData(key);
    EXPECT_EQ(host->sublayers().size(), 2u);
    EXPECT_EQ(controller.highlightLayers().size(), 2u);
}

TEST_F(AEHighlightTest, FiltersBlendLayersUnlessTheTextDoes) {
    C controller;
    controller.setCanUseFilters(true);
    auto day = lineAt({0, 0, 300, 20}, {20, 0, 100, 20});
    auto withText = lineAt({0, 20, 300, 20}, {20, 20, 100, 20});
    // Any image will do here, since only the presence of a text image makes the layer go without a
    // blend mode.
    withText->setMultiplyImage(AEAnnotationArtwork::imageNamed("AEUnderline-1")->CGImage());
    controller.addHighlight_forData(highlight("f", 4, {day, withText}), C::keyForString("f"));
    auto layers = controller.highlightLayers();
    // highlightLayers() hands out plain layers, so a cast is needed to read the blend mode: 1 by
    // day, 0 for the line with its own text image, and 2 once the content is inverted.
    EXPECT_EQ(std::dynamic_pointer_cast<AEHighlightLineLayer>(layers[0])->blendMode(), 1);
    EXPECT_EQ(std::dynamic_pointer_cast<AEHighlightLineLayer>(layers[1])->blendMode(), 0);
    EXPECT_EQ(layers[0]->compositingFilter(), kCAFilterMultiplyBlendMode);
    controller.setInvertedContent(true);
    // The forced update makes the existing layers take up the new setting. The list fetched
    // earlier is checked again, so the layers must be changed in place, not replaced.
    controller.updatedHighlight_forceRerender(controller.highlightWithData(C::keyForString("f")), true);
    EXPECT_EQ(std::dynamic_pointer_cast<AEHighlightLineLayer>(layers[0])->blendMode(), 2);
}

}  // namespace
