/*
 * Checks how an image attachment takes part in a line of text: the width it adds, where it stands
 * against the baseline, and that drawing the text paints its image. The helpers build one sample,
 * an attachment between two letters, so its share of the width is what exceeds the letters' own.
 * Placement is read from a TextLayout's attachmentImages, and the drawing test shifts such a rect
 * by the drawing origin to find the pixels to look at.
 */
#include <gtest/gtest.h>

#include <memory>

#include "UIKit/NSTextAttachment.h"
#include "UIKit/TextLayout.h"
#include "UIKit/UIColor.h"
#include "UIKit/UIFont.h"
#include "UIKit/UIGraphics.h"

namespace {

std::shared_ptr<UIImage> solidImage(CGSize size, const UIColorRef& color) {
    UIGraphicsBeginImageContextWithOptions(size, false, 1);
    color->setFill();
    UIRectFill(CGRectMake(0, 0, size.width, size.height));
    // The image has to be taken before the context ends, since ending it removes the current
    // context.
    auto image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    return image;
}

NSAttributes textAttributes() {
    NSAttributes a;
    a.set(NSFontAttributeName, Value(UIFont::systemFontOfSize(20)));
    return a;
}

// "A", an attachment, "B" in 20-point text.
std::shared_ptr<NSAttributedString> textWith(const std::shared_ptr<NSTextAttachment>& attachment) {
    auto text = std::make_shared<NSAttributedString>("A", textAttributes());
    auto middle = NSTextAttachment::attributedStringWithAttachment(attachment);
    // Added to the attachment string's own attributes rather than put in their place, so the font
    // joins the attachment that the string carries.
    middle->addAttributes_range(textAttributes(), {0, middle->length()});
    text->appendAttributedString(*middle);
    text->appendAttributedString(NSAttributedString("B", textAttributes()));
    return text;
}

// Zero bounds leave the size to the image: a 30 by 12 image then takes 30 on the line.
std::shared_ptr<NSTextAttachment> attachment(const UIImageRef& image, CGRect bounds = CGRectZero) {
    auto a = std::make_shared<NSTextAttachment>();
    a->setImage(image);
    a->setBounds(bounds);
    return a;
}

TEST(NSTextAttachment, TakesTheWidthOfItsBoundsOrItsImageOnTheLine) {
    // The letters alone; each case adds its own width to this. An x offset counts too: 4 + 18
    // gives 22.
    const CGFloat plain = NSAttributedString("AB", textAttributes()).size().width;
    const auto red = solidImage({30, 12}, UIColor::redColor());
    const struct {
        const char* what;
        std::shared_ptr<NSTextAttachment> attachment;
        CGFloat width;
    } cases[] = {
        {"image size", attachment(red), 30},
        {"bounds", attachment(red, CGRectMake(0, 0, 18, 18)), 18},
        {"bounds with an x offset", attachment(red, CGRectMake(4, 0, 18, 18)), 22},
        {"no image", attachment(nullptr, CGRectMake(0, 0, 25, 5)), 25},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_NEAR(textWith(c.attachment)->size().width, plain + c.width, 0.5);
    }
}

TEST(NSTextAttachment, SitsOnTheBaselineAndDropsBelowItWithANegativeY) {
    const auto red = solidImage({12, 12}, UIColor::redColor());
    const auto font = UIFont::systemFontOfSize(20);
    TextLayout onBaseline(*textWith(attachment(red)), {0, 0}, false, 0);
    // An ASSERT, because the next line indexes the first element.
    ASSERT_EQ(onBaseline.attachmentImages().size(), 1u);
    const CGRect r = onBaseline.attachmentImages()[0].rect;
    EXPECT_NEAR(r.size.width, 12, 0.01);
    EXPECT_NEAR(r.size.height, 12, 0.01);
    // The line's baseline is the font's ascender below the top; "A" ends before the image starts.
    EXPECT_NEAR(CGRectGetMaxY(r), font->ascender(), 1);
    EXPECT_NEAR(r.origin.x, NSAttributedString("A", textAttributes()).size().width, 0.5);

    // The bounds' y grows upwards from the baseline while the layout's grows downwards, so -3 puts
    // the bottom edge 3 lower.
    TextLayout dropped(*textWith(attachment(red, CGRectMake(0, -3, 12, 12))), {0, 0}, false, 0);
    ASSERT_EQ(dropped.attachmentImages().size(), 1u);
    EXPECT_NEAR(CGRectGetMaxY(dropped.attachmentImages()[0].rect), CGRectGetMaxY(r) + 3, 0.5);

    // An attachment on a line that is not shown is not drawn.
    auto twoLines = std::make_shared<NSAttributedString>("A\n", textAttributes());
    twoLines->appendAttributedString(*textWith(attachment(red)));
    // The attachment is on the second line, which a limit of 1 cuts; 0 below sets no limit.
    TextLayout firstLineOnly(*twoLines, {200, 0}, true, 1);
    EXPECT_TRUE(firstLineOnly.attachmentImages().empty());
    TextLayout both(*twoLines, {200, 0}, true, 0);
    ASSERT_EQ(both.attachmentImages().size(), 1u);
    // On the first line the image's top would be near 6 (an ascender of about 18 less its height
    // of 12), far short of 0.9 of a line.
    EXPECT_GT(both.attachmentImages()[0].rect.origin.y, font->lineHeight() * 0.9);
}

TEST(NSTextAttachment, DrawsItsImageWithTheText) {
    const auto red = solidImage({12, 12}, UIColor::redColor());
    const auto text = textWith(attachment(red));
    const TextLayout layout(*text, {0, 0}, false, 0);
    ASSERT_EQ(layout.attachmentImages().size(), 1u);
    const CGRect r = CGRectOffset(layout.attachmentImages()[0].rect, 5, 5);

    // Not opaque, so untouched pixels keep alpha 0 for the last check; scale 1 lets layout points
    // index pixels directly.
    UIGraphicsBeginImageContextWithOptions({120, 40}, false, 1);
    text->drawAtPoint({5, 5});
    auto image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    const CGImageRef& cg = image->CGImage();
    auto pixel = [&](CGFloat x, CGFloat y) {
        // Rows are stepped by bytesPerRow, and fractions of a point are dropped to reach a whole
        // pixel of 4 bytes.
        const uint8_t* p = cg->bytes() + static_cast<size_t>(y) * cg->bytesPerRow() + static_cast<size_t>(x) * 4;
        return std::array<int, 4>{p[3], p[2], p[1], p[0]};  // A, R, G, B
    };
    EXPECT_EQ(pixel(CGRectGetMidX(r), CGRectGetMidY(r)), (std::array<int, 4>{255, 255, 0, 0}));
    EXPECT_EQ(pixel(CGRectGetMidX(r), CGRectGetMaxY(r) + 2)[0], 0);  // nothing under the baseline there
}

}  // namespace
