/*
 * Runs image helpers on small pictures drawn in code and checks sizes, scales and single colours
 * in the results. The pictures use flat colours with sharp edges, so that the expected value at a
 * chosen place can be worked out by hand. Most results are read through colorAtPixelX_y, which
 * answers alpha, red, green and blue from the top byte down and takes its coordinates in points.
 * Where a helper may hand back its argument unchanged, the tests compare the image references
 * themselves.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <numbers>

#include "UIKit/UIGraphics.h"
#include "UIKit/UIScreen.h"
#include "Foundation/NSException.h"
#include "Foundation/NSURL.h"
#include "Utilities/UIImage+QVAdditions.h"

using namespace UIImage_QVAdditions;

namespace {
// An image of size points at scale, filled by draw in its top-left space.
template <class F>
UIImageRef makeImage(CGSize size, CGFloat scale, F draw) {
    // Begin and End must pair up, and the image has to be taken before End removes the context.
    // The false asks for a context that is not opaque, so places that draw leaves alone stay
    // clear.
    UIGraphicsBeginImageContextWithOptions(size, false, scale);
    draw(UIGraphicsGetCurrentContext());
    auto image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    return image;
}

// The size is in points: 10 x 10 at scale 2 makes an image of 20 x 20 pixels.
UIImageRef solid(CGSize size, const UIColorRef& color, CGFloat scale = 1) {
    return makeImage(size, scale, [&](const CGContextRef& c) {
        CGContextSetFillColorWithColor(c, color->CGColor());
        CGContextFillRect(c, CGRectMake(0, 0, size.width, size.height));
    });
}

// Left half red, right half blue.
UIImageRef halves(CGSize size, CGFloat scale = 1) {
    return makeImage(size, scale, [&](const CGContextRef& c) {
        CGContextSetRGBFillColor(c, 1, 0, 0, 1);
        CGContextFillRect(c, CGRectMake(0, 0, size.width / 2, size.height));
        CGContextSetRGBFillColor(c, 0, 0, 1, 1);
        CGContextFillRect(c, CGRectMake(size.width / 2, 0, size.width / 2, size.height));
    });
}

constexpr uint32_t kRed = 0xFFFF0000, kBlue = 0xFF0000FF, kClear = 0;
} // namespace

TEST(UIImageQVAdditions, ImageWithSizeOptionsNeverUpscales) {
    auto image = solid({100, 50}, UIColor::redColor());
    // Fitting uses the smaller of 50 / 100 and 50 / 50, so 100 x 50 shrinks by 0.5 to 50 x 25
    // points.
    auto fit = imageWithSize_options(image, {50, 50}, QVImageSizeAspectFit);
    ASSERT_TRUE(fit);
    EXPECT_EQ(fit->size(), CGSizeMake(50, 25));
    EXPECT_EQ(fit->CGImage()->width(), 100u); // drawn at the screen's scale
    EXPECT_EQ(fit->scale(), UIScreen::mainScreen()->scale());
    EXPECT_EQ(colorAtPixelX_y(fit, 10, 10), kRed);

    // Filling uses the larger of the two ratios, here 50 / 50 = 1, so the size stays 100 x 50.
    auto fill = imageWithSize_options(image, {50, 50}, QVImageSizeAspectFill);
    ASSERT_TRUE(fill);
    EXPECT_NE(fill, image); // redrawn at its own size
    EXPECT_EQ(fill->size(), CGSizeMake(100, 50));

    // The exact option drops the proportions and takes the size as given.
    auto exact = imageWithSize_options(image, {30, 40}, QVImageSizeExact);
    EXPECT_EQ(exact->size(), CGSizeMake(30, 40));
    // A target larger than the image gives back the same image object instead of an enlarged one.
    EXPECT_EQ(imageWithSize_options(image, {200, 200}, QVImageSizeExact), image);
    // 7 is none of the options used above, and the image keeps its size.
    EXPECT_EQ(imageWithSize_options(image, {10, 10}, 7)->size(), CGSizeMake(100, 50));
    // Without an option the result is that of the aspect fit.
    EXPECT_EQ(imageWithSize(image, {50, 50})->size(), CGSizeMake(50, 25));
    EXPECT_EQ(imageWithMaxBounds(image, {20, 20})->size(), CGSizeMake(20, 10));
    // With false the proportions are given up, so the result is 20 x 20 where the bounds form
    // above gives 20 x 10.
    EXPECT_EQ(imageWithSize_preserveAspectRatio(image, {20, 20}, false)->size(), CGSizeMake(20, 20));
}

TEST(UIImageQVAdditions, CroppingHonoursScaleAndOrientation) {
    auto image = halves({4, 2}, 2);
    // A rectangle without area gives no image rather than an empty one.
    EXPECT_FALSE(imageWithCropRect(image, CGRectMake(0, 0, 0, 2)));
    // The rectangle is in points. At scale 2 the points from 2 to 4 are pixel columns 4 to 7 of
    // the 8 stored, which is the blue half; a crop that took the numbers as pixels would start in
    // the red.
    auto right = imageWithCropRect(image, CGRectMake(2, 0, 2, 2));
    ASSERT_TRUE(right);
    EXPECT_EQ(right->size(), CGSizeMake(2, 2));
    EXPECT_EQ(right->scale(), 2);
    EXPECT_EQ(colorAtPixelX_y(right, 0, 0), kBlue);

    // Turned right, the stored left half (red) shows on top: the top half of the display is red.
    auto turned = UIImage::imageWithCGImage_scale_orientation(image->CGImage(), 2, UIImageOrientationRight);
    // The stored picture is 4 x 2 points; a quarter turn swaps the sides for display.
    ASSERT_EQ(turned->size(), CGSizeMake(2, 4));
    auto top = imageWithCropRect(turned, CGRectMake(0, 0, 2, 2));
    ASSERT_TRUE(top);
    // The crop keeps the stored pixels unturned and carries the orientation along.
    EXPECT_EQ(top->imageOrientation(), UIImageOrientationRight);
    // Wrapped again with the upright orientation, so that the read concerns the pixels as stored.
    EXPECT_EQ(colorAtPixelX_y(UIImage::imageWithCGImage_scale_orientation(top->CGImage(), 2, UIImageOrientationUp), 0, 0),
              kRed);
}

TEST(UIImageQVAdditions, PixelReadsAndSquares) {
    auto image = makeImage({3, 2}, 1, [](const CGContextRef& c) {
        CGContextSetRGBFillColor(c, 1, 0, 0, 1);
        CGContextFillRect(c, CGRectMake(0, 0, 1, 1));
        CGContextSetRGBFillColor(c, 0, 0, 1, 1);
        CGContextFillRect(c, CGRectMake(2, 0, 1, 1));
    });
    EXPECT_EQ(colorAtPixelX_y(image, 0, 0), kRed);
    // The middle column was not painted, so it is clear. The square below relies on that.
    EXPECT_EQ(colorAtPixelX_y(image, 1, 1), kClear);
    EXPECT_THROW(colorAtPixelX_y(image, 5, 0), NSException); // out of the image: a programmer error

    // The square is filled with the top-right pixel's colour, the image centred on it.
    auto square = squareImage(image);
    ASSERT_TRUE(square);
    // The side of the square is the longer side of the 3 x 2 image.
    EXPECT_EQ(square->size(), CGSizeMake(3, 3));
    // Column 1 of the image is clear, so the fill shows through there.
    EXPECT_EQ(colorAtPixelX_y(square, 1, 0), kBlue);
    auto already = solid({4, 4}, UIColor::redColor());
    // An image that is already square comes back as the same object.
    EXPECT_EQ(squareImage(already), already);
}

TEST(UIImageQVAdditions, WidthWithCaps) {
    // 6 points: 2 red, 2 green, 2 blue.
    auto image = makeImage({6, 1}, 1, [](const CGContextRef& c) {
        const CGFloat colors[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
        for (int i = 0; i < 3; ++i) {
            CGContextSetRGBFillColor(c, colors[i][0], colors[i][1], colors[i][2], 1);
            CGContextFillRect(c, CGRectMake(2 * i, 0, 2, 1));
        }
    });
    // Without caps there is nothing to keep unstretched, and the image is returned as it is
    // although 20 was asked for.
    EXPECT_EQ(imageWithWidth_leftCapWidth_rightCapWidth(image, 20, 0, 0), image);
    // The caps need 2 + 2 = 4 points, more than the 3 asked for, so there is no result.
    EXPECT_FALSE(imageWithWidth_leftCapWidth_rightCapWidth(image, 3, 2, 2));
    // One cap width serves for both ends. Of 12 points, 2 at each end stay as they are and the
    // green middle is stretched over the 8 between, points 2 to 9.
    auto wide = imageWithWidth_leftCapWidth(image, 12, 2);
    ASSERT_TRUE(wide);
    EXPECT_EQ(wide->size(), CGSizeMake(12, 1));
    EXPECT_EQ(colorAtPixelX_y(wide, 1, 0), kRed);
    EXPECT_EQ(colorAtPixelX_y(wide, 6, 0), 0xFF00FF00);
    EXPECT_EQ(colorAtPixelX_y(wide, 11, 0), kBlue);
    // A width of 4 is just the two caps, so blue follows red directly and no green is left.
    auto narrow = imageWithWidth_leftCapWidth(image, 4, 2);
    ASSERT_TRUE(narrow);
    EXPECT_EQ(colorAtPixelX_y(narrow, 1, 0), kRed);
    EXPECT_EQ(colorAtPixelX_y(narrow, 2, 0), kBlue);
}

TEST(UIImageQVAdditions, TintsMasksAndComposites) {
    // An opaque white disc on transparency.
    auto disc = makeImage({10, 10}, 1, [](const CGContextRef& c) {
        CGContextSetRGBFillColor(c, 1, 1, 1, 1);
        CGContextFillEllipseInRect(c, CGRectMake(0, 0, 10, 10));
    });
    auto flat = qv_flatImageWithColor(disc, UIColor::redColor());
    ASSERT_TRUE(flat);
    EXPECT_EQ(colorAtPixelX_y(flat, 5, 5), kRed);
    // The pixel at 0, 0 lies wholly outside the disc: even its inner corner at 1, 1 is about 5.7
    // from the centre, against a radius of 5. It shows that the colour follows the image's shape
    // and does not fill the rectangle.
    EXPECT_EQ(colorAtPixelX_y(flat, 0, 0), kClear);
    EXPECT_FALSE(qv_flatImageWithColor(nullptr, UIColor::redColor()));

    auto tinted = imageWithTint(disc, UIColor::blueColor());
    EXPECT_EQ(colorAtPixelX_y(tinted, 5, 5), kBlue);
    EXPECT_EQ(colorAtPixelX_y(tinted, 0, 0), kClear);
    auto masked = imageMaskWithColor(disc, UIColor::greenColor());
    EXPECT_EQ(colorAtPixelX_y(masked, 5, 5), 0xFF00FF00);
    EXPECT_EQ(colorAtPixelX_y(masked, 0, 0), kClear);

    auto gray = solid({4, 4}, UIColor::colorWithWhite_alpha(0.5, 1));
    // Multiplying gray 0x80 by red leaves 0x80 in the red channel, since red is full there, and 0
    // in green and blue.
    auto product = imageWithComposite_blendMode(gray, solid({4, 4}, UIColor::redColor()), kCGBlendModeMultiply);
    EXPECT_EQ(colorAtPixelX_y(product, 1, 1), 0xFF800000);
    // The rectangle limits the second image to the top-left 2 x 2 points; beyond it the gray must
    // stay as it was.
    auto corner = imageWithComposite_blendMode_dstRect(gray, solid({2, 2}, UIColor::redColor()), kCGBlendModeNormal,
                                                       CGRectMake(0, 0, 2, 2));
    EXPECT_EQ(colorAtPixelX_y(corner, 0, 0), kRed);
    EXPECT_EQ(colorAtPixelX_y(corner, 3, 3), 0xFF808080);
}

TEST(UIImageQVAdditions, GradientRunsFromTheAngle) {
    auto image = solid({20, 4}, UIColor::whiteColor());
    auto gradient = imageWithGradientAngle_startColor_endColor(image, 0, UIColor::redColor(), UIColor::blueColor());
    ASSERT_TRUE(gradient);
    EXPECT_EQ(gradient->scale(), 1);
    // The gradient is horizontal at angle 0, so both ends are read from the same row.
    const uint32_t right = colorAtPixelX_y(gradient, 19, 2), left = colorAtPixelX_y(gradient, 0, 2);
    // The shift binds tighter than the mask, so this picks the red byte. The limit is 200 and not
    // 255 because an edge pixel already holds a little of the other colour.
    EXPECT_GT(right >> 16 & 255, 200u); // angle 0 starts at the right edge
    EXPECT_GT(left & 255, 200u);
    const uint32_t up = colorAtPixelX_y(
        imageWithGradientAngle_startColor_endColor(image, std::numbers::pi / 2, UIColor::redColor(), UIColor::blueColor()),
        10, 0);
    EXPECT_GT(up >> 16 & 255, 200u); // a quarter turn counter-clockwise starts at the top
}

TEST(UIImageQVAdditions, RemovingAPathLeavesTheCallersPathAlone) {
    auto image = solid({10, 10}, UIColor::redColor(), 2);
    // Covers the left half of the image, from 0 to 5 points across and over the full height.
    auto path = UIBezierPath::bezierPathWithRect(CGRectMake(0, 0, 5, 10));
    auto cut = imageByRemovingPath(image, path);
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->scale(), 2);
    EXPECT_EQ(colorAtPixelX_y(cut, 2, 2), kClear);
    EXPECT_EQ(colorAtPixelX_y(cut, 4, 9), kClear);
    // Shows that the coordinates are points: 6 lies beyond the path's edge at 5. Counted in pixels
    // it would still be under the path, which is 10 pixels wide at scale 2.
    EXPECT_EQ(colorAtPixelX_y(cut, 6, 2), kRed);
    // The path may have to be changed for drawing, but the caller's object must keep its bounds.
    EXPECT_EQ(path->bounds(), CGRectMake(0, 0, 5, 10));
}

TEST(UIImageQVAdditions, MirrorsAndStretchables) {
    auto image = halves({4, 2});
    auto mirrored = mirroredImage(image);
    ASSERT_TRUE(mirrored);
    // The picture is followed by its reflection, so the width doubles and the columns run red,
    // blue, blue, red, two points each. The same colours meet in the middle, and no seam shows.
    EXPECT_EQ(mirrored->size(), CGSizeMake(8, 2));
    EXPECT_EQ(colorAtPixelX_y(mirrored, 0, 0), kRed);
    EXPECT_EQ(colorAtPixelX_y(mirrored, 3, 0), kBlue);
    EXPECT_EQ(colorAtPixelX_y(mirrored, 4, 0), kBlue);
    EXPECT_EQ(colorAtPixelX_y(mirrored, 7, 0), kRed);
    // The cap equals the original width, which puts the stretched part at the middle, where the
    // two halves meet.
    EXPECT_EQ(stretchableMirroredImage(image)->leftCapWidth(), 4);

    auto rounded = roundedCornerRectangleWithColor(UIColor::redColor());
    ASSERT_TRUE(rounded);
    // 5 + 1 + 5: the insets keep the corners, and the single middle row and column are what gets
    // stretched.
    EXPECT_EQ(rounded->size(), CGSizeMake(11, 11));
    EXPECT_EQ(rounded->renderingMode(), UIImageRenderingModeAlwaysTemplate);
    EXPECT_EQ(rounded->capInsets(), UIEdgeInsetsMake(5, 5, 5, 5));
    // The check concerns alpha alone, since the corner lies outside the rounding.
    EXPECT_EQ(colorAtPixelX_y(rounded, 0, 0) >> 24, 0u);
    EXPECT_EQ(colorAtPixelX_y(rounded, 5, 5), kRed);
    EXPECT_EQ(roundedCornerRectangleWithColorNoTemplate(UIColor::redColor())->renderingMode(), UIImageRenderingModeAutomatic);
}

TEST(UIImageQVAdditions, ImagesMadeInCode) {
    EXPECT_THROW(imageWithSolidColor_atSize(nullptr, {2, 2}), NSException);
    // A missing colour or a side of 0 raises instead of giving null.
    EXPECT_THROW(imageWithSolidColor_atSize(UIColor::redColor(), {0, 2}), NSException);
    auto solidImage = imageWithSolidColor_atSize(UIColor::redColor(), {3, 2});
    EXPECT_EQ(solidImage->scale(), 1);
    EXPECT_EQ(colorAtPixelX_y(solidImage, 2, 1), kRed);

    auto slice = colorSliceImageWithColor_height(UIColor::blueColor(), 5);
    EXPECT_EQ(slice->size(), CGSizeMake(1, 5));
    // Unlike the solid image above, which has scale 1, the slice takes the screen's scale.
    EXPECT_EQ(slice->scale(), UIScreen::mainScreen()->scale());

    // A 2 x 2 red image centred on a 6 x 4 white backing.
    auto backed = image_inRect_withBacking_opaque_scale(solid({2, 2}, UIColor::redColor()), CGRectMake(0, 0, 6, 4),
                                                        UIColor::whiteColor(), false, 1);
    // The margins are (6 - 2) / 2 = 2 across and (4 - 2) / 2 = 1 down, so red covers columns 2 and
    // 3 and rows 1 and 2. The four reads take a corner, the first and last red point and the first
    // white one to the right.
    EXPECT_EQ(colorAtPixelX_y(backed, 0, 0), 0xFFFFFFFF);
    EXPECT_EQ(colorAtPixelX_y(backed, 2, 1), kRed);
    EXPECT_EQ(colorAtPixelX_y(backed, 3, 2), kRed);
    EXPECT_EQ(colorAtPixelX_y(backed, 4, 1), 0xFFFFFFFF);

    auto dotted = makeDottedLineImageinRect(CGRectMake(0, 0, 30, 1));
    ASSERT_TRUE(dotted);
    EXPECT_EQ(dotted->size(), CGSizeMake(30, 1));
    // A rectangle without width gives no image.
    EXPECT_FALSE(makeDottedLineImageinRect(CGRectMake(0, 0, 0, 1)));

    auto png = UIImagePNGRepresentation(solid({4, 2}, UIColor::redColor()));
    // The 4 x 2 pixels are read back at scale 2, which makes 2 x 1 points.
    auto scaled = scaledImageWithData(*png);
    EXPECT_EQ(scaled->scale(), 2);
    EXPECT_EQ(scaled->size(), CGSizeMake(2, 1));

    // The process id keeps test runs at the same time from using the same file.
    const auto file = std::filesystem::temp_directory_path() / ("qv-url-" + std::to_string(::getpid()) + ".png");
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the file is read below.
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
    auto fromURL = CGImageCreateWithURL(NSURL::fileURLWithPath(file.string()));
    ASSERT_TRUE(fromURL);
    EXPECT_EQ(fromURL->width(), 4u);
    std::filesystem::remove(file);
    // The file has been removed, and a missing file gives null.
    EXPECT_FALSE(CGImageCreateWithURL(NSURL::fileURLWithPath(file.string())));
    EXPECT_FALSE(CGImageCreateWithURL(NSURL::URLWithString("http://127.0.0.1/poster.png")));
}

TEST(UIImageQVAdditions, StretchableDrawingInNineParts) {
    // 21 x 31 pixels: the stretched column 10 and row 15 green, everything else red.
    auto c = CGBitmapContextCreate(nullptr, 21, 31, 8, 84, CGColorSpaceCreateDeviceRGB(),
                                   kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little);
    CGContextSetRGBFillColor(c, 1, 0, 0, 1);
    CGContextFillRect(c, CGRectMake(0, 0, 21, 31));
    // Painted after the red, so that the green lines replace it where they cross.
    CGContextSetRGBFillColor(c, 0, 1, 0, 1);
    CGContextFillRect(c, CGRectMake(10, 0, 1, 31));
    CGContextFillRect(c, CGRectMake(0, 15, 21, 1));
    auto image = CGBitmapContextCreateImage(c);

    auto d = CGBitmapContextCreate(nullptr, 100, 100, 8, 400, CGColorSpaceCreateDeviceRGB(),
                                   kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little);
    // Without this the single green line would be blended with its red neighbours when stretched,
    // and the exact comparisons would fail.
    CGContextSetInterpolationQuality(d, kCGInterpolationNone);
    // Caps of 10 and 15 leave 21 - 10 - 1 = 10 columns and 31 - 15 - 1 = 15 rows at the far sides.
    // In the 100 x 100 target the green therefore fills columns 10 to 89 and rows 15 to 84, and
    // 94, 94 falls in the last corner.
    CGContextDrawStretchableImage(d, CGRectMake(0, 0, 100, 100), image, 10, 15);
    // Alpha first in little-endian 32-bit order puts the bytes in memory as blue, green, red,
    // alpha. The result holds red, green and alpha, in that order.
    auto at = [&](size_t x, size_t y) {
        const uint8_t* p = static_cast<uint8_t*>(CGBitmapContextGetData(d)) + y * 400 + x * 4;
        return std::array<int, 3>{p[2], p[1], p[3]};
    };
    EXPECT_EQ(at(5, 5), (std::array<int, 3>{255, 0, 255}));   // top-left corner
    EXPECT_EQ(at(50, 5), (std::array<int, 3>{0, 255, 255}));  // stretched column
    EXPECT_EQ(at(5, 50), (std::array<int, 3>{0, 255, 255}));  // stretched row
    EXPECT_EQ(at(94, 94), (std::array<int, 3>{255, 0, 255})); // bottom-right corner
}

TEST(UIImageQVAdditions, HueSaturationBrightness) {
    auto image = solid({2, 2}, UIColor::colorWithRed_green_blue_alpha(0.8, 0.4, 0.2, 1))->CGImage();
    EXPECT_EQ(CGImageCreateFromImageAdjustingHSL(image, 0, 0, 0), image);
    // A full turn of the hue changes nothing, so the same image comes back, as with three zeros.
    EXPECT_EQ(CGImageCreateFromImageAdjustingHSL(image, 360, 0, 0), image);
    auto pixel = [](const CGImageRef& img) {
        return UIImage_QVAdditions::colorAtPixelX_y(UIImage::imageWithCGImage(img), 0, 0);
    };
    // With saturation taken away completely, the three channels must be equal, whatever the gray.
    const uint32_t gray = pixel(CGImageCreateFromImageAdjustingHSL(image, 0, -100, 0));
    EXPECT_EQ(gray >> 16 & 255, gray & 255);
    EXPECT_EQ(gray >> 8 & 255, gray & 255);
    const uint32_t bright = pixel(CGImageCreateFromImageAdjustingHSL(image, 0, 0, 100));
    EXPECT_EQ(bright >> 16 & 255, 255u);
    const uint32_t shifted = pixel(CGImageCreateFromImageAdjustingHSL(image, 120, 0, 0));
    // The colour's hue is about 20 degrees; adding 120 gives 140, where green is the largest
    // channel.
    EXPECT_GT(shifted >> 8 & 255, shifted >> 16 & 255); // orange turns green
}
