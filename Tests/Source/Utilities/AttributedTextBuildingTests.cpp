/*
 * Builds a title from text, a space and an inline image, then restyles it as a whole, checking the
 * attributes at single character positions. Appended pieces take over the style of the text before
 * them, and the later setters reach each piece. A separate test ties the cap height distance to
 * the font's own metrics.
 */
#include <gtest/gtest.h>

#include "UIKit/NSTextAttachment.h"
#include "UIKit/UIGraphics.h"
#include "Utilities/NSAttributedString+QVAdditions.h"
#include "Utilities/UIFont+QVAdditions.h"

namespace {

using namespace NSAttributedString_QVAdditions;

TEST(AttributedTextBuilding, PiecesKeepOneStyleAndTheImageIsInline) {
    UIGraphicsBeginImageContextWithOptions({10, 10}, false, 1);
    auto star = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();

    NSAttributes bold;
    bold.set(NSFontAttributeName, Value(UIFont::boldSystemFontOfSize(14)));
    NSMutableAttributedString title("Up", bold);
    qv_appendString(title, " ");
    qv_appendImage(title, star);
    qv_appendImage(title, nullptr);  // nothing to show: nothing appended
    // Positions are 0 and 1 for "Up", 2 for the space and 3 for the image's placeholder character,
    // which the checks below rely on.
    EXPECT_EQ(title.string(), std::string("Up ") + NSAttachmentCharacterUTF8);
    // The appended space carries the title's font; the attachment too, with its image.
    EXPECT_EQ(title.attributesAtIndex_effectiveRange(2).get(NSFontAttributeName)->asObject<UIFont>()->pointSize(), 14);
    const NSAttributes last = title.attributesAtIndex_effectiveRange(3);
    ASSERT_TRUE(last.get(NSAttachmentAttributeName));
    EXPECT_EQ(last.get(NSAttachmentAttributeName)->asObject<NSTextAttachment>()->image(), star);

    qv_setFont(title, UIFont::systemFontOfSize(30));
    qv_setTextColor(title, UIColor::redColor());
    // One position from each piece: the original text, the appended space and the attachment.
    for (size_t i : {0u, 2u, 3u}) {
        const NSAttributes a = title.attributesAtIndex_effectiveRange(i);
        EXPECT_EQ(a.get(NSFontAttributeName)->asObject<UIFont>()->pointSize(), 30);
        EXPECT_TRUE(a.get(NSForegroundColorAttributeName)->asObject<UIColor>()->isEqual(Value(UIColor::redColor())));
    }
    EXPECT_TRUE(last.get(NSAttachmentAttributeName));

    // With no text before it there is no style to take over, so the appended text has no
    // attributes.
    NSMutableAttributedString empty;
    qv_appendString(empty, "plain");
    EXPECT_TRUE(empty.attributesAtIndex_effectiveRange(0).empty());
}

TEST(AttributedTextBuilding, CapitalsSitBelowTheAscenderByTheFontsOwnDistance) {
    for (CGFloat size : {12.0, 30.0}) {
        const auto font = UIFont::systemFontOfSize(size);
        const CGFloat distance = UIFont_QVAdditions::qv_distanceFromCapHeightToAscent(*font);
        EXPECT_NEAR(distance, font->ascender() - font->capHeight(), 1e-9);
        EXPECT_GT(distance, 0);
        // An upper bound of half the point size catches a distance taken from the wrong metric,
        // for example one close to the full ascent.
        EXPECT_LT(distance, size / 2);
    }
}

}  // namespace
