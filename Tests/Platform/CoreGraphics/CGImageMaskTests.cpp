/*
 * Masks a red image with a gray one and checks that the mask's brightness becomes the alpha of the
 * result, and that a null mask yields no image.
 */
#include <gtest/gtest.h>

#include "CoreGraphics/CGContext.h"
#include "CoreGraphics/CGImage.h"
#include "UIKit/UIColor.h"
#include "UIKit/UIGraphics.h"
#include "UIKit/UIImage.h"

namespace {

TEST(CGImageMaskTest, ImagesMaskedByAGrayImage) {
    // Scale 1 makes the image exactly 4 by 2 pixels, which the byte offsets below rely on.
    UIGraphicsBeginImageContextWithOptions({4, 2}, false, 1);
    UIColor::redColor()->setFill();
    UIRectFill(CGRectMake(0, 0, 4, 2));
    auto image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    // A gray mask: white over the left half, black over the right.
    auto gray = CGBitmapContextCreate(nullptr, 2, 1, 8, 0, CGColorSpaceCreateDeviceGray(), kCGImageAlphaNone);
    CGContextSetGrayFillColor(gray, 1, 1);
    CGContextFillRect(gray, CGRectMake(0, 0, 1, 1));
    CGContextSetGrayFillColor(gray, 0, 1);
    CGContextFillRect(gray, CGRectMake(1, 0, 1, 1));
    // The mask is 2 by 1 and is stretched over the image, so each mask pixel covers two columns.
    auto masked = CGImageCreateWithMask(image->CGImage(), gray->makeImage());
    ASSERT_NE(masked, nullptr);
    const auto bytes = CGDataProviderCopyData(masked->dataProvider());
    EXPECT_EQ(bytes[3], 255) << "white paints";
    // With four bytes a pixel, byte 3 * 4 + 3 = 15 is the alpha of the last pixel in the first
    // row.
    EXPECT_EQ(bytes[3 * 4 + 3], 0) << "black does not";
    EXPECT_EQ(CGImageCreateWithMask(image->CGImage(), nullptr), nullptr);
}

}  // namespace
