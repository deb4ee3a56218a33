/*
 * Checks drawing into image contexts and the images that come out of them, mostly by reading
 * single pixels back. Most tests follow one pattern: begin a context, fill a few rectangles, take
 * the image, end the context, then compare pixels or sizes. Contexts sit on a stack that belongs
 * to the thread, so each begin needs its matching end or the next test starts with a context still
 * current. Sizes are given in points and pixels are points times scale, which is why many tests
 * use scale 1, where the two agree.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "ImageIO/CGImageSource.h"
#include "UIKit/UIBezierPath.h"
#include "UIKit/UIColor.h"
#include "UIKit/UIGraphics.h"
#include "UIKit/UIImage.h"
#include "UIKit/UIScreen.h"
#include "Support/MainBundleAt.h"
#include "Support/TemporaryDirectory.h"

namespace {
// A, R, G, B of a pixel of an image, in pixels from the top left.
std::array<int, 4> pixelOf(const std::shared_ptr<UIImage>& image, size_t x, size_t y) {
    const CGImageRef& cg = image->CGImage();
    // The image is redrawn into a bitmap of known layout, so its own pixel format does not matter.
    // With 32-bit little-endian words and alpha first, the bytes lie in memory as B, G, R, A,
    // which is why the result is read from index 3 down to 0. Colours are premultiplied: a
    // half-transparent red would read about {128, 128, 0, 0}.
    auto c = CGBitmapContextCreate(nullptr, cg->width(), cg->height(), 8, cg->width() * 4, CGColorSpaceCreateDeviceRGB(),
                                   kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little);
    CGContextDrawImage(c, CGRectMake(0, 0, static_cast<CGFloat>(cg->width()), static_cast<CGFloat>(cg->height())), cg);
    // Counts in pixels, not points, and x and y must lie inside the image. Row 0 is the top one.
    const uint8_t* p = static_cast<uint8_t*>(CGBitmapContextGetData(c)) + y * c->bytesPerRow() + x * 4;
    return {p[3], p[2], p[1], p[0]};
}

// 2 x 1 points at scale 1: left red, right blue.
std::shared_ptr<UIImage> redBlue() {
    UIGraphicsBeginImageContextWithOptions({2, 1}, false, 1);
    UIColor::redColor()->setFill();
    UIRectFill(CGRectMake(0, 0, 1, 1));
    UIColor::blueColor()->setFill();
    UIRectFill(CGRectMake(1, 0, 1, 1));
    // Must come before the context is ended, because it reads whichever context is current.
    auto image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    return image;
}
} // namespace

TEST(UIGraphics, ImageContextsStackPerThread) {
    EXPECT_FALSE(UIGraphicsGetCurrentContext());
    UIGraphicsBeginImageContextWithOptions({10, 5}, false, 0);
    auto outer = UIGraphicsGetCurrentContext();
    ASSERT_TRUE(outer);
    EXPECT_EQ(CGBitmapContextGetWidth(outer), 20u); // the screen's scale, 2 by default
    // A context without area still takes a place on the stack: there is no current context now,
    // rather than the outer one, and it needs its own end call.
    UIGraphicsBeginImageContextWithOptions({0, 5}, false, 1);
    EXPECT_FALSE(UIGraphicsGetCurrentContext());
    EXPECT_FALSE(UIGraphicsGetImageFromCurrentImageContext());
    std::thread([] { EXPECT_FALSE(UIGraphicsGetCurrentContext()); }).join();
    UIGraphicsEndImageContext();
    // Ending the empty level uncovers the outer context, the very same one as before.
    EXPECT_EQ(UIGraphicsGetCurrentContext(), outer);
    auto image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), CGSizeMake(10, 5));
    // The scale 0 passed at the start was resolved to the screen's 2, so 20 x 10 pixels come back
    // as 10 x 5 points.
    EXPECT_EQ(image->scale(), 2);
    EXPECT_EQ(pixelOf(image, 3, 3)[0], 0); // starts transparent
    EXPECT_FALSE(UIGraphicsGetCurrentContext());
}

TEST(UIGraphics, TakingTheImageEndsTheContextAndKeepsWhatWasDrawn) {
    // Nothing to take: no context at all, or a context that is not an image context.
    EXPECT_FALSE(UIGraphicsGetImageAndEndImageContext());
    // 16 bytes per row are 4 pixels of 4 bytes.
    auto plain = CGBitmapContextCreate(nullptr, 4, 4, 8, 16, CGColorSpaceCreateDeviceRGB(),
                                       kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little);
    // Pushed by hand, so it has to be popped by hand; the image call below must neither return a
    // picture of it nor remove it.
    UIGraphicsPushContext(plain);
    EXPECT_FALSE(UIGraphicsGetImageAndEndImageContext());
    EXPECT_EQ(UIGraphicsGetCurrentContext(), plain); // left where it was
    UIGraphicsPopContext();

    // An image context without area ends, answering nothing.
    UIGraphicsBeginImageContextWithOptions({0, 5}, false, 1);
    EXPECT_FALSE(UIGraphicsGetImageAndEndImageContext());
    EXPECT_FALSE(UIGraphicsGetCurrentContext());

    // The picture is the context's, at its scale, and the context below becomes current again.
    UIGraphicsBeginImageContextWithOptions({3, 3}, false, 1);
    auto outer = UIGraphicsGetCurrentContext();
    // Opaque and at scale 2, so 2 x 1 points are 4 x 2 pixels. The red point covers columns 0 and
    // 1 in both rows, and columns 2 and 3 are left untouched.
    UIGraphicsBeginImageContextWithOptions({2, 1}, true, 2);
    UIColor::redColor()->setFill();
    UIRectFill(CGRectMake(0, 0, 1, 1));
    auto taken = UIGraphicsGetImageAndEndImageContext();
    EXPECT_EQ(UIGraphicsGetCurrentContext(), outer);
    UIGraphicsEndImageContext();
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->size(), CGSizeMake(2, 1));
    EXPECT_EQ(taken->scale(), 2);
    EXPECT_EQ(pixelOf(taken, 1, 1), (std::array<int, 4>{255, 255, 0, 0}));
    EXPECT_EQ(pixelOf(taken, 3, 1), (std::array<int, 4>{255, 0, 0, 0})); // opaque: black where nothing was drawn

    // A context still held elsewhere may be drawn into again: the picture is a copy, and stays as it was.
    UIGraphicsBeginImageContextWithOptions({2, 1}, false, 1);
    // This second reference outlives the stack's own, which makes it possible to draw after the
    // image has been taken.
    auto held = UIGraphicsGetCurrentContext();
    UIColor::redColor()->setFill();
    UIRectFill(CGRectMake(0, 0, 2, 1));
    auto image = UIGraphicsGetImageAndEndImageContext();
    EXPECT_FALSE(UIGraphicsGetCurrentContext());
    // Paints both pixels blue after the image was taken. If the image shared the context's memory,
    // the two checks below would read blue instead of red.
    CGContextSetRGBFillColor(held, 0, 0, 1, 1);
    CGContextFillRect(held, CGRectMake(0, 0, 2, 1));
    ASSERT_TRUE(image);
    EXPECT_EQ(pixelOf(image, 0, 0), (std::array<int, 4>{255, 255, 0, 0}));
    EXPECT_EQ(pixelOf(image, 1, 0), (std::array<int, 4>{255, 255, 0, 0}));
}

// Ending a context with its image hands the bitmap over: the image shows what was drawn in the very
// bytes it was drawn into, and the context is gone from the stack. While someone still holds the
// context the image gets a copy, so drawing through that reference afterwards cannot reach the
// image's pixels.
TEST(UIGraphics, ImageAndEndHandsTheBitmapOver) {
    // A context underneath, so that each round can check that ending the inner one makes this one
    // current again.
    UIGraphicsBeginImageContextWithOptions({4, 2}, false, 1);
    auto outer = UIGraphicsGetCurrentContext();
    for (const bool holdContext : {false, true}) {
        SCOPED_TRACE(holdContext ? "context held" : "context let go");
        UIGraphicsBeginImageContextWithOptions({3, 2}, false, 2);
        // Kept for comparing addresses and never read through. The context reference used to get
        // it is a temporary that is gone after this statement, so it does not count as holding the
        // context.
        const void* drawnInto = CGBitmapContextGetData(UIGraphicsGetCurrentContext());
        // The one difference between the two rounds: a null reference holds nothing, a real one
        // forces the copy.
        CGContextRef kept = holdContext ? UIGraphicsGetCurrentContext() : nullptr;
        UIColor::redColor()->setFill();
        UIRectFill(CGRectMake(0, 0, 3, 1));
        auto image = UIGraphicsGetImageAndEndImageContext();
        EXPECT_EQ(UIGraphicsGetCurrentContext(), outer);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->size(), CGSizeMake(3, 2));
        EXPECT_EQ(image->scale(), 2);
        // The same address is expected exactly when nobody held the context; a held one must give
        // a different buffer.
        EXPECT_EQ(image->CGImage()->bytes() == drawnInto, !holdContext);
        if (kept) {
            CGContextSetRGBFillColor(kept, 0, 0, 1, 1);
            // Larger than the bitmap on purpose: it covers every pixel, so both checks below would
            // turn blue if the image still shared this memory.
            CGContextFillRect(kept, CGRectMake(0, 0, 100, 100));
        }
        // 3 x 2 points at scale 2 are 6 x 4 pixels. The red strip is one point high and fills rows
        // 0 and 1, so row 0 is red and row 3 is still transparent.
        EXPECT_EQ(pixelOf(image, 1, 0), (std::array<int, 4>{255, 255, 0, 0}));
        EXPECT_EQ(pixelOf(image, 1, 3)[0], 0);
    }
    UIGraphicsEndImageContext();
}

TEST(UIImage, TopLeftDrawingSpaceAndRoundedRectangles) {
    UIGraphicsBeginImageContextWithOptions({20, 10}, false, 1);
    UIColor::redColor()->setFill();
    // With a radius of 4, the corner pixel lies wholly outside the arc: even its nearest point,
    // (1, 1), is about 4.24 from the arc's centre at (4, 4). Its alpha is therefore exactly 0,
    // with no soft edge to allow for.
    UIBezierPath::bezierPathWithRoundedRect_cornerRadius(CGRectMake(0, 0, 20, 10), 4)->fill();
    UIColor::greenColor()->setFill();
    // Row 4 of 10 tells the two directions apart: counted from the bottom, this mark would land in
    // row 5 from the top and pixel (0, 4) would still be red.
    UIRectFill(CGRectMake(0, 4, 1, 1));
    auto image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    EXPECT_EQ(pixelOf(image, 0, 0)[0], 0);
    EXPECT_EQ(pixelOf(image, 19, 9)[0], 0);
    EXPECT_EQ(pixelOf(image, 10, 5), (std::array<int, 4>{255, 255, 0, 0}));
    EXPECT_EQ(pixelOf(image, 0, 4), (std::array<int, 4>{255, 0, 255, 0}));
}

TEST(UIImage, SizeScaleAndOrientation) {
    auto base = redBlue();
    // The same 2 x 1 pixels at scale 2 measure 1 x 0.5 points; the bitmap is not resampled.
    auto at2 = UIImage::imageWithCGImage_scale_orientation(base->CGImage(), 2, UIImageOrientationUp);
    EXPECT_EQ(at2->size(), CGSizeMake(1, 0.5));
    // A quarter turn swaps width and height in the reported size, though the bitmap underneath is
    // still 2 x 1.
    auto turned = UIImage::imageWithCGImage_scale_orientation(base->CGImage(), 1, UIImageOrientationRight);
    EXPECT_EQ(turned->size(), CGSizeMake(1, 2));

    struct Case {
        UIImageOrientation orientation;
        CGSize size;
        std::array<int, 4> firstPixel; // top left, drawn upright
    };
    const std::array<int, 4> red{255, 255, 0, 0}, blue{255, 0, 0, 255};
    // Follow the red left end. Half a turn or mirroring moves it to the right, so blue comes
    // first. Turning right brings it to the top, so red stays first, and turning left brings the
    // blue end to the top.
    for (const Case& k : {Case{UIImageOrientationUp, {2, 1}, red}, Case{UIImageOrientationDown, {2, 1}, blue},
                          Case{UIImageOrientationUpMirrored, {2, 1}, blue}, Case{UIImageOrientationRight, {1, 2}, red},
                          Case{UIImageOrientationLeft, {1, 2}, blue}}) {
        auto image = UIImage::imageWithCGImage_scale_orientation(base->CGImage(), 1, k.orientation);
        UIGraphicsBeginImageContextWithOptions(k.size, false, 1);
        image->drawAtPoint({0, 0});
        auto drawn = UIGraphicsGetImageFromCurrentImageContext();
        UIGraphicsEndImageContext();
        EXPECT_EQ(pixelOf(drawn, 0, 0), k.firstPixel) << k.orientation;
    }
}

TEST(UIImage, BlendModeAlphaTemplateAndCaps) {
    auto base = redBlue();
    UIGraphicsBeginImageContextWithOptions({2, 1}, false, 1);
    base->drawInRect_blendMode_alpha(CGRectMake(0, 0, 2, 1), kCGBlendModeNormal, 0.5);
    auto half = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    // Half of 255 is 127.5, so a difference of 1 leaves room for rounding either way.
    EXPECT_NEAR(pixelOf(half, 0, 0)[0], 128, 1);

    UIGraphicsBeginImageContextWithOptions({2, 1}, false, 1);
    // A template contributes its alpha and takes its colour from the tint: the pixel checked was
    // blue and comes out green.
    base->imageWithRenderingMode(UIImageRenderingModeAlwaysTemplate)
        ->drawInRect_tintColor(CGRectMake(0, 0, 2, 1), UIColor::greenColor());
    auto tinted = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    EXPECT_EQ(pixelOf(tinted, 1, 0), (std::array<int, 4>{255, 0, 255, 0}));

    // A resizable image keeps its caps and stretches the middle.
    UIGraphicsBeginImageContextWithOptions({3, 1}, false, 1);
    UIColor::redColor()->setFill();
    UIRectFill(CGRectMake(0, 0, 1, 1));
    UIColor::greenColor()->setFill();
    UIRectFill(CGRectMake(1, 0, 1, 1));
    UIColor::blueColor()->setFill();
    UIRectFill(CGRectMake(2, 0, 1, 1));
    // Insets of 1 on the left and right make the red and blue columns the caps and leave the green
    // one as the middle.
    auto three = UIGraphicsGetImageFromCurrentImageContext()->resizableImageWithCapInsets(UIEdgeInsetsMake(0, 1, 0, 1));
    UIGraphicsEndImageContext();
    UIGraphicsBeginImageContextWithOptions({10, 1}, false, 1);
    // Without interpolation the stretched green column does not blend with its neighbours, so the
    // colours at the caps stay exact.
    CGContextSetInterpolationQuality(UIGraphicsGetCurrentContext(), kCGInterpolationNone);
    // Over 10 points the caps keep their width of 1 at columns 0 and 9, and green fills columns 1
    // to 8.
    three->drawInRect(CGRectMake(0, 0, 10, 1));
    auto wide = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    EXPECT_EQ(pixelOf(wide, 0, 0)[1], 255);
    EXPECT_EQ(pixelOf(wide, 5, 0)[2], 255);
    EXPECT_EQ(pixelOf(wide, 9, 0)[3], 255);

    // Tiling repeats a two-point middle instead of stretching it.
    UIGraphicsBeginImageContextWithOptions({4, 1}, false, 1);
    UIColor::redColor()->setFill();
    UIRectFill(CGRectMake(0, 0, 4, 1));
    // The columns are now red, red, green, red. With caps of 1 the middle is the pair red, green,
    // which repeats three times over the 6 points between the caps. Stretching would instead give
    // three red columns and then three green, so column 2 tells the two modes apart.
    UIColor::greenColor()->setFill();
    UIRectFill(CGRectMake(2, 0, 1, 1));
    auto stripes = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    auto tiled = stripes->resizableImageWithCapInsets_resizingMode(UIEdgeInsetsMake(0, 1, 0, 1), UIImageResizingModeTile);
    UIGraphicsBeginImageContextWithOptions({8, 1}, false, 1);
    tiled->drawInRect(CGRectMake(0, 0, 8, 1));
    auto repeated = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    EXPECT_EQ(pixelOf(repeated, 1, 0)[1], 255); // red, green, red, green... in the middle
    EXPECT_EQ(pixelOf(repeated, 2, 0)[2], 255);
    EXPECT_EQ(pixelOf(repeated, 3, 0)[1], 255);
    EXPECT_EQ(pixelOf(repeated, 4, 0)[2], 255);

    // Caps that meet (no middle): the column where they meet fills the middle.
    UIGraphicsBeginImageContextWithOptions({2, 1}, false, 1);
    UIColor::redColor()->setFill();
    UIRectFill(CGRectMake(0, 0, 1, 1));
    UIColor::blueColor()->setFill();
    UIRectFill(CGRectMake(1, 0, 1, 1));
    // Two columns with caps of 1 each leave a middle of zero width, so there is nothing to stretch
    // or repeat.
    auto halves = UIGraphicsGetImageFromCurrentImageContext()->resizableImageWithCapInsets(UIEdgeInsetsMake(0, 1, 0, 1));
    UIGraphicsEndImageContext();
    UIGraphicsBeginImageContextWithOptions({6, 1}, false, 1);
    halves->drawInRect(CGRectMake(0, 0, 6, 1));
    auto filled = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    // The left cap's column supplies the filling, so red runs from 0 to 4 and blue keeps just its
    // own column 5.
    for (size_t x = 0; x < 5; ++x) EXPECT_EQ(pixelOf(filled, x, 0), (std::array<int, 4>{255, 255, 0, 0})) << x;
    EXPECT_EQ(pixelOf(filled, 5, 0)[3], 255);
}

TEST(UIImage, NamedImagesPickTheScreenScale) {
    TemporaryDirectory directory;
    const std::filesystem::path dir = directory.path();
    // Writes a real PNG whose pixel size equals the given size, because the scale is 1. The stream
    // is a temporary that closes at the end of the statement, so the file is complete before
    // anything looks it up.
    auto write = [&](const std::string& name, CGSize size) {
        UIGraphicsBeginImageContextWithOptions(size, false, 1);
        auto png = UIImagePNGRepresentation(UIGraphicsGetImageFromCurrentImageContext());
        UIGraphicsEndImageContext();
        std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char*>(png->data()),
                                                         static_cast<std::streamsize>(png->size()));
    };
    // The three badges are the same 4 x 4 points at scales 1, 2 and 3, so the size checked below
    // holds whichever one the screen picks, and the scale shows which it was.
    write("badge.png", {4, 4});
    write("badge@2x.png", {8, 8});
    write("badge@3x.png", {12, 12});
    write("plain.png", {5, 3});
    {
        // Lookups by name go to the temporary folder for as long as this object lives; the inner
        // block ends that before the last name lookup.
        MainBundleAt bundle(dir.string());
        auto badge = UIImage::imageNamed("badge");
        ASSERT_TRUE(badge);
        EXPECT_EQ(badge->scale(), UIScreen::mainScreen()->scale());
        EXPECT_EQ(badge->size(), CGSizeMake(4, 4));
        // Compares pointers: a second lookup must return the same image object, not another one
        // decoded from the file.
        EXPECT_EQ(UIImage::imageNamed("badge"), badge);
        // A name may carry its extension. There is no @2x file here, so the lookup settles for the
        // plain one at scale 1.
        auto plain = UIImage::imageNamed("plain.png");
        ASSERT_TRUE(plain);
        EXPECT_EQ(plain->scale(), 1);
        EXPECT_FALSE(UIImage::imageNamed("missing"));
        // Loaded by path, the scale comes from the @3x in the file's name and not from the screen.
        auto fromFile = UIImage::imageWithContentsOfFile((dir / "badge@3x.png").string());
        EXPECT_EQ(fromFile->scale(), 3);
    }
    // Back on the application's resources, the name is not answered from the test's folder.
    EXPECT_FALSE(UIImage::imageNamed("badge"));

    // Three bytes that form no known image format give null, not an empty image.
    EXPECT_FALSE(UIImage::imageWithData({1, 2, 3}));
    auto jpeg = UIImageJPEGRepresentation(redBlue(), 1);
    ASSERT_TRUE(jpeg);
    // JPEG is lossy even at the highest quality, so the round trip is checked by size and not by
    // pixel colours.
    EXPECT_EQ(UIImage::imageWithData(*jpeg)->size(), CGSizeMake(2, 1));
}
