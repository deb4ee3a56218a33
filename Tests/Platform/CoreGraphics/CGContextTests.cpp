/*
 * Draws small shapes, gradients, images and shadows into bitmap contexts and checks single pixels
 * of the result. Drawing uses user space, with y growing upwards from the bottom, while the pixel
 * helper counts rows from the top, so the expected places are flipped between the two. Expected
 * colours are in the order alpha, red, green, blue and premultiplied, meaning that the colour
 * channels are already scaled by alpha. Blend mode, colours and clip are state of the context and
 * must be set before the drawing they are to affect.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "CoreGraphics/CGContext.h"

namespace {
// Alpha is first in a 32-bit word that is stored low byte first, so the bytes in memory run B, G,
// R, A; the pixel helper depends on that order.
constexpr CGBitmapInfo kBGRA = kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little;

// A null data pointer leaves the memory to the context. Rows are packed, at 4 bytes a pixel.
CGContextRef makeContext(size_t w, size_t h) {
    return CGBitmapContextCreate(nullptr, w, h, 8, w * 4, CGColorSpaceCreateDeviceRGB(), kBGRA);
}

// A, R, G, B of a pixel, rows counted from the top of the bitmap.
std::array<int, 4> pixel(const CGContextRef& c, size_t x, size_t y) {
    const uint8_t* p = static_cast<const uint8_t*>(CGBitmapContextGetData(c)) + y * CGBitmapContextGetBytesPerRow(c) + x * 4;
    return {p[3], p[2], p[1], p[0]};
}

// The default tolerance of 1 allows for rounding, as when half of 255 becomes 127 or 128.
void expectNear(std::array<int, 4> got, std::array<int, 4> want, int tolerance = 1) {
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], want[i], tolerance) << "channel " << i;
}
} // namespace

TEST(CGContext, UserSpaceStartsAtTheBottomLeft) {
    auto c = makeContext(10, 10);
    CGContextSetRGBFillColor(c, 0, 0, 1, 1);
    // The strip from y 0 to 1 is the lowest one, which is row 9 of 10 when counted from the top.
    CGContextFillRect(c, CGRectMake(0, 0, 10, 1));
    expectNear(pixel(c, 5, 9), {255, 0, 0, 255});
    expectNear(pixel(c, 5, 0), {0, 0, 0, 0});
    const CGAffineTransform ctm = CGContextGetCTM(c);
    // The flip between user space and bitmap rows must not show in the transform that callers
    // read.
    EXPECT_EQ(ctm, CGAffineTransformIdentity);
    CGContextScaleCTM(c, 2, 2);
    EXPECT_EQ(CGContextGetCTM(c), CGAffineTransformMakeScale(2, 2));
}

TEST(CGContext, RoundedRectangleLeavesItsCornersTransparent) {
    auto c = makeContext(20, 20);
    CGContextSetRGBFillColor(c, 1, 0, 0, 1);
    CGContextAddPath(c, CGPathCreateWithRoundedRect(CGRectMake(0, 0, 20, 20), 6, 6, nullptr));
    CGContextFillPath(c);
    // The corner pixel reaches no nearer to the arc's centre than (1, 1) to (6, 6), about 7.07,
    // which is beyond the radius of 6, so not even its edge is touched.
    for (auto [x, y] : {std::pair{0, 0}, {19, 0}, {0, 19}, {19, 19}}) EXPECT_EQ(pixel(c, x, y)[0], 0);
    expectNear(pixel(c, 10, 10), {255, 255, 0, 0}, 0);
    // The straight part of the top edge runs from x = 6 to 14, so this pixel is fully covered.
    expectNear(pixel(c, 10, 0), {255, 255, 0, 0}, 0);
}

TEST(CGContext, BlendModes) {
    auto c = makeContext(4, 4);
    CGContextSetRGBFillColor(c, 0.5, 0.5, 0.5, 1);
    CGContextFillRect(c, CGRectMake(0, 0, 4, 4));
    CGContextSetBlendMode(c, kCGBlendModeMultiply);
    CGContextSetRGBFillColor(c, 1, 0.5, 0.25, 1);
    CGContextFillRect(c, CGRectMake(0, 0, 4, 4));
    // Multiplying channel by channel: 0.5 x 1 = 0.5, 0.5 x 0.5 = 0.25 and 0.5 x 0.25 = 0.125,
    // which are 128, 64 and 32 of 255.
    expectNear(pixel(c, 1, 1), {255, 128, 64, 32});

    // Plus-darker: 1 - ((1 - d) + (1 - s)).
    auto d = makeContext(2, 2);
    CGContextSetGrayFillColor(d, 0.8, 1);
    CGContextFillRect(d, CGRectMake(0, 0, 2, 2));
    CGContextSetBlendMode(d, kCGBlendModePlusDarker);
    CGContextSetGrayFillColor(d, 0.6, 1);
    CGContextFillRect(d, CGRectMake(0, 0, 2, 2));
    // With 0.8 under 0.6 the formula gives 1 - (0.2 + 0.4) = 0.4, and 0.4 x 255 = 102.
    expectNear(pixel(d, 0, 0), {255, 102, 102, 102}, 2);

    // Clear empties the shape only; destination-in keeps the destination where the source is.
    auto e = makeContext(4, 1);
    CGContextSetRGBFillColor(e, 0, 1, 0, 1);
    CGContextFillRect(e, CGRectMake(0, 0, 4, 1));
    CGContextSetBlendMode(e, kCGBlendModeClear);
    CGContextFillRect(e, CGRectMake(0, 0, 1, 1));
    CGContextSetBlendMode(e, kCGBlendModeDestinationIn);
    CGContextSetRGBFillColor(e, 0, 0, 0, 0.5);
    CGContextFillRect(e, CGRectMake(1, 0, 1, 1));
    expectNear(pixel(e, 0, 0), {0, 0, 0, 0});
    // The source's alpha of 0.5 scales the green already there, alpha included; the source's own
    // black adds nothing.
    expectNear(pixel(e, 1, 0), {128, 0, 128, 0});
    // Outside the filled rectangle the destination stays whole, although the mode would remove it
    // where there is no source.
    expectNear(pixel(e, 2, 0), {255, 0, 255, 0});

    // Copy replaces, alpha included.
    CGContextSetBlendMode(e, kCGBlendModeCopy);
    CGContextSetRGBFillColor(e, 0, 0, 1, 0.5);
    CGContextFillRect(e, CGRectMake(3, 0, 1, 1));
    // Half-transparent blue is stored premultiplied as 128 in both alpha and blue. Normal blending
    // would have kept alpha at 255 and left some green.
    expectNear(pixel(e, 3, 0), {128, 0, 0, 128});
}

TEST(CGContext, AlphaAndEvenOddFill) {
    auto c = makeContext(20, 20);
    CGContextSetAlpha(c, 0.5);
    CGContextSetRGBFillColor(c, 1, 1, 1, 1);
    CGContextAddRect(c, CGRectMake(0, 0, 20, 20));
    // A point in the inner rectangle lies inside both, an even count, so it stays empty. The
    // context's alpha of 0.5 turns the white ring into 128 in all four channels.
    CGContextAddRect(c, CGRectMake(5, 5, 10, 10));
    CGContextEOFillPath(c);
    expectNear(pixel(c, 1, 1), {128, 128, 128, 128});
    expectNear(pixel(c, 10, 10), {0, 0, 0, 0});
}

TEST(CGContext, StrokeWithWidthAndDash) {
    auto c = makeContext(8, 3);
    CGContextSetRGBStrokeColor(c, 0, 0, 0, 1);
    CGContextSetLineWidth(c, 2);
    // Two on, two off from x = 0 paints columns 0, 1, 4 and 5 and leaves 2, 3, 6 and 7 empty.
    const CGFloat dash[] = {2, 2};
    CGContextSetLineDash(c, 0, dash, 2);
    // A line of width 2 along y = 1 reaches one unit to either side, from y 0 to 2.
    CGContextMoveToPoint(c, 0, 1);
    CGContextAddLineToPoint(c, 8, 1);
    CGContextStrokePath(c);
    // Rows 1 and 2 from the top are under the line (y 0 to 2 from the bottom).
    EXPECT_EQ(pixel(c, 0, 1)[0], 255);
    EXPECT_EQ(pixel(c, 1, 2)[0], 255);
    EXPECT_EQ(pixel(c, 2, 1)[0], 0);
    EXPECT_EQ(pixel(c, 5, 1)[0], 255);
    EXPECT_EQ(pixel(c, 0, 0)[0], 0);
}

TEST(CGContext, GradientsAndTheirExtension) {
    auto c = makeContext(101, 3);
    const CGFloat components[] = {0, 0, 0, 1, 1, 1, 1, 1};
    // Without locations, the two colours sit at the start and the end of the gradient: black, then
    // white.
    auto gradient = CGGradientCreateWithColorComponents(CGColorSpaceCreateDeviceRGB(), components, nullptr, 2);
    CGContextDrawLinearGradient(c, gradient, {0, 0}, {101, 0}, 0);
    // The middle of pixel 50 is at 50.5 of 101, exactly halfway, hence 128.
    EXPECT_NEAR(pixel(c, 50, 1)[1], 128, 2);
    EXPECT_LT(pixel(c, 2, 1)[1], 10);

    // Not extended: nothing beyond the end points; extended: the end colours.
    auto d = makeContext(30, 1);
    CGContextDrawLinearGradient(d, gradient, {10, 0}, {20, 0}, 0);
    EXPECT_EQ(pixel(d, 2, 0)[0], 0);
    EXPECT_EQ(pixel(d, 27, 0)[0], 0);
    // Only the end is extended, so the side before x = 10 must still be empty after this second
    // drawing.
    CGContextDrawLinearGradient(d, gradient, {10, 0}, {20, 0}, kCGGradientDrawsAfterEndLocation);
    EXPECT_EQ(pixel(d, 2, 0)[0], 0);
    expectNear(pixel(d, 27, 0), {255, 255, 255, 255});

    auto r = makeContext(21, 21);
    // The centre 10.5 is the middle of pixel 10. Pixel 15 is 5 away, half the radius, so it is
    // mid-gray; the corner is about 14.1 away, past the radius, and gets the end colour.
    CGContextDrawRadialGradient(r, gradient, {10.5, 10.5}, 0, {10.5, 10.5}, 10,
                                kCGGradientDrawsBeforeStartLocation | kCGGradientDrawsAfterEndLocation);
    EXPECT_LT(pixel(r, 10, 10)[1], 20);
    EXPECT_NEAR(pixel(r, 15, 10)[1], 128, 16);
    expectNear(pixel(r, 0, 0), {255, 255, 255, 255});
}

TEST(CGContext, ImagesDrawUprightAndCrop) {
    // 2 x 2 image: top row red, bottom row blue.
    std::vector<uint8_t> bytes = {0, 0, 255, 255, 0, 0, 255, 255, 255, 0, 0, 255, 255, 0, 0, 255};
    auto image = CGImageCreate(2, 2, 8, 32, 8, CGColorSpaceCreateDeviceRGB(), kBGRA,
                               CGDataProviderCreateWithBytes(bytes), nullptr, false);
    ASSERT_TRUE(image);
    auto c = makeContext(4, 4);
    // Without interpolation each image pixel becomes a clean 2 x 2 block, so the colours can be
    // compared exactly.
    CGContextSetInterpolationQuality(c, kCGInterpolationNone);
    CGContextDrawImage(c, CGRectMake(0, 0, 4, 4), image);
    expectNear(pixel(c, 0, 0), {255, 255, 0, 0}, 0);
    expectNear(pixel(c, 3, 3), {255, 0, 0, 255}, 0);

    // The crop rectangle counts y from the top of the image, unlike drawing: y = 1 is the second,
    // blue row.
    auto bottom = CGImageCreateWithImageInRect(image, CGRectMake(0, 1, 2, 1));
    ASSERT_TRUE(bottom);
    EXPECT_EQ(CGImageGetWidth(bottom), 2u);
    EXPECT_EQ(CGImageGetHeight(bottom), 1u);
    EXPECT_EQ(CGDataProviderCopyData(CGImageGetDataProvider(bottom))[0], 255); // blue byte first
    // A rectangle wholly outside the image gives no image.
    EXPECT_FALSE(CGImageCreateWithImageInRect(image, CGRectMake(5, 5, 1, 1)));

    // Tiling repeats the image over the whole clip.
    auto t = makeContext(8, 8);
    CGContextSetInterpolationQuality(t, kCGInterpolationNone);
    CGContextDrawTiledImage(t, CGRectMake(0, 0, 2, 2), image);
    // Tiles of 2 x 2 start at the bottom left and repeat up to the top, so even rows from the top
    // are red and odd rows blue.
    expectNear(pixel(t, 6, 4), {255, 255, 0, 0}, 0);
    expectNear(pixel(t, 7, 7), {255, 0, 0, 255}, 0);
}

TEST(CGContext, BitmapImageCarriesItsLayout) {
    auto c = makeContext(3, 2);
    CGContextSetRGBFillColor(c, 0, 1, 0, 1);
    CGContextFillRect(c, CGRectMake(0, 0, 3, 2));
    auto image = CGBitmapContextCreateImage(c);
    ASSERT_TRUE(image);
    EXPECT_EQ(CGImageGetWidth(image), 3u);
    EXPECT_EQ(CGImageGetHeight(image), 2u);
    EXPECT_EQ(CGImageGetBitsPerComponent(image), 8u);
    EXPECT_EQ(CGImageGetBitsPerPixel(image), 32u);
    EXPECT_EQ(CGImageGetBytesPerRow(image), 12u);
    EXPECT_EQ(CGImageGetAlphaInfo(image), kCGImageAlphaPremultipliedFirst);
    // Later drawing does not change the image.
    CGContextClearRect(c, CGRectMake(0, 0, 3, 2));
    // Byte 1 of a pixel is green; it would be 0 if the image shared the memory just cleared.
    EXPECT_EQ(CGDataProviderCopyData(CGImageGetDataProvider(image))[1], 255);
}

TEST(CGContext, PixelLayouts) {
    struct Case {
        const char* name;
        size_t bitsPerComponent;
        CGColorSpaceRef space;
        CGBitmapInfo info;
        std::vector<uint8_t> expected; // bytes of one pixel after filling with opaque red
    };
    const auto rgb = CGColorSpaceCreateDeviceRGB();
    const auto gray = CGColorSpaceCreateDeviceGray();
    // For xRGB1555 full red is five set bits above ten clear ones, 31 x 1024 = 0x7C00, and the
    // byte order decides which half comes first.
    const std::vector<Case> cases = {
        {"RGBA premultiplied last", 8, rgb, kCGImageAlphaPremultipliedLast, {255, 0, 0, 255}},
        {"ARGB premultiplied first", 8, rgb, kCGImageAlphaPremultipliedFirst, {255, 255, 0, 0}},
        {"BGRA little first", 8, rgb, kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little, {0, 0, 255, 255}},
        {"ABGR little last", 8, rgb, kCGImageAlphaPremultipliedLast | kCGBitmapByteOrder32Little, {255, 0, 0, 255}},
        {"xRGB skip first", 8, rgb, kCGImageAlphaNoneSkipFirst, {255, 255, 0, 0}},
        {"xRGB1555 little", 5, rgb, kCGImageAlphaNoneSkipFirst | kCGBitmapByteOrder16Little, {0x00, 0x7C}},
        {"xRGB1555 big", 5, rgb, kCGImageAlphaNoneSkipFirst | kCGBitmapByteOrder16Big, {0x7C, 0x00}},
        {"gray", 8, gray, kCGImageAlphaNone, {77}},
        {"alpha only", 8, nullptr, kCGImageAlphaOnly, {255}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        std::vector<uint8_t> buffer(64, 0);
        // The context draws straight into the caller's buffer, so the bytes are read from there.
        // Rows of 16 bytes are longer than two pixels need in any of these layouts.
        auto c = CGBitmapContextCreate(buffer.data(), 2, 2, k.bitsPerComponent, 16, k.space, k.info);
        ASSERT_TRUE(c);
        CGContextSetRGBFillColor(c, 1, 0, 0, 1);
        CGContextFillRect(c, CGRectMake(0, 0, 2, 2));
        EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + static_cast<long>(k.expected.size())), k.expected);
        // The image of the context reads back the same colour.
        auto image = CGBitmapContextCreateImage(c);
        ASSERT_TRUE(image);
        auto back = makeContext(1, 1);
        CGContextDrawImage(back, CGRectMake(0, 0, 1, 1), image);
        // An alpha-only image has no colour to compare, so for it the drawing itself is all that
        // is exercised.
        if (k.info == kCGImageAlphaOnly) continue;
        // Red that went through the gray layout comes back as gray near 77, hence the lower limit.
        EXPECT_GE(pixel(back, 0, 0)[1], k.space == gray ? 70 : 250);
    }
    EXPECT_FALSE(CGBitmapContextCreate(nullptr, 0, 4, 8, 0, rgb, kBGRA));
    EXPECT_FALSE(CGBitmapContextCreate(nullptr, 4, 4, 8, 8, rgb, kBGRA)); // rows too short
    EXPECT_FALSE(CGBitmapContextCreate(nullptr, 4, 4, 16, 0, rgb, kBGRA));
}

TEST(CGContext, ClipToMaskAndImageMasks) {
    // Gray mask 2 x 1: left keeps, right removes.
    std::vector<uint8_t> grayBytes = {255, 0};
    auto mask = CGImageCreate(2, 1, 8, 8, 2, CGColorSpaceCreateDeviceGray(), kCGImageAlphaNone,
                              CGDataProviderCreateWithBytes(grayBytes), nullptr, false);
    ASSERT_TRUE(mask);
    auto c = makeContext(2, 1);
    CGContextSetInterpolationQuality(c, kCGInterpolationNone);
    // The mask joins the clip and limits what is drawn after it, so it has to come before the
    // fill.
    CGContextClipToMask(c, CGRectMake(0, 0, 2, 1), mask);
    CGContextSetRGBFillColor(c, 1, 0, 0, 1);
    CGContextFillRect(c, CGRectMake(0, 0, 2, 1));
    expectNear(pixel(c, 0, 0), {255, 255, 0, 0}, 0);
    expectNear(pixel(c, 1, 0), {0, 0, 0, 0}, 0);

    // An image mask paints the fill colour where its samples are 0.
    auto imageMask = CGImageMaskCreate(2, 1, 8, 8, 2, CGDataProviderCreateWithBytes({0, 255}), nullptr, false);
    ASSERT_TRUE(imageMask);
    auto d = makeContext(2, 1);
    CGContextSetInterpolationQuality(d, kCGInterpolationNone);
    CGContextSetRGBFillColor(d, 0, 0, 1, 1);
    // The sense is the reverse of the gray mask above: here 0 paints and 255 leaves the pixel
    // alone.
    CGContextDrawImage(d, CGRectMake(0, 0, 2, 1), imageMask);
    expectNear(pixel(d, 0, 0), {255, 0, 0, 255}, 0);
    expectNear(pixel(d, 1, 0), {0, 0, 0, 0}, 0);
}

TEST(CGContext, ShadowFallsAtItsOffset) {
    auto c = makeContext(20, 20);
    CGContextSetShadowWithColor(c, CGSizeMake(5, 5), 0, CGColorCreateGenericRGB(0, 0, 0, 1));
    CGContextSetRGBFillColor(c, 1, 1, 1, 1);
    CGContextFillRect(c, CGRectMake(0, 10, 10, 10)); // the top-left quarter
    expectNear(pixel(c, 2, 2), {255, 255, 255, 255}, 0);
    // The shadow lies 5 to the right and 5 down, over columns and rows 5 to 14 from the top. This
    // pixel is in the shadow but outside the shape; the next one checked is in neither.
    expectNear(pixel(c, 12, 12), {255, 0, 0, 0}, 0);
    expectNear(pixel(c, 18, 2), {0, 0, 0, 0}, 0);

    auto blurred = makeContext(20, 20);
    CGContextSetShadowWithColor(blurred, CGSizeMake(0, 0), 6, CGColorCreateGenericRGB(0, 0, 0, 1));
    CGContextFillRect(blurred, CGRectMake(5, 5, 10, 10));
    // Column 3 is outside the shape, which starts at x = 5, so its partial alpha can come only
    // from the blurred shadow.
    const int edge = pixel(blurred, 3, 10)[0];
    EXPECT_GT(edge, 0);
    EXPECT_LT(edge, 255);
}

TEST(CGContext, SaveAndRestoreGState) {
    auto c = makeContext(4, 4);
    // The blend mode, transform and clip are all changed after the save, and one restore has to
    // bring back all three.
    CGContextSaveGState(c);
    CGContextSetBlendMode(c, kCGBlendModeClear);
    CGContextTranslateCTM(c, 2, 0);
    CGContextClipToRect(c, CGRectMake(0, 0, 1, 1));
    CGContextRestoreGState(c);
    EXPECT_EQ(c->state().blend, kCGBlendModeNormal);
    EXPECT_EQ(CGContextGetCTM(c), CGAffineTransformIdentity);
    // The clip box is the whole bitmap again, given in user space, which matches pixels because
    // the transform is back to identity.
    EXPECT_EQ(CGContextGetClipBoundingBox(c), CGRectMake(0, 0, 4, 4));
}
