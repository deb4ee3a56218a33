#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include <memory>

#include "CoreGraphics/CGContext.h"
#include "Dispatch/MonotonicClock.h"
#include "Foundation/NSRunLoop.h"
#include "ImageIO/CGImageSource.h"
#include "PJActivityIndicatorUtil.h"
#include "Platform/UIKit/ViewTestSupport.h"
#include "Support/RunLoopTestSupport.h"
#include "UIImage+PJAdditions.h"
#include "UIKit/UIScreen.h"

namespace {

// One turn of the main loop with whatever is due now.
void runDueWork() { NSRunLoop::mainRunLoop()->runOnceBefore(MonotonicClock::now()); }

TEST(PJActivityIndicatorView, ADelayedStartShowsOnlyAfterTheDelayAndAStopInTimeNeverShows) {
    ViewFixture fixture;
    auto spinner = PJActivityIndicatorUtil::activityIndicatorView();  // already given its delayed start
    fixture.window->addSubview(spinner);
    EXPECT_TRUE(spinner->willOrIsAnimating());
    EXPECT_FALSE(spinner->isAnimating());
    EXPECT_TRUE(spinner->isHidden());
    runDueWork();
    EXPECT_FALSE(spinner->isAnimating());

    MonotonicClock::advanceSeconds(PJActivityIndicatorView::kStartDelaySeconds);
    ASSERT_TRUE(runMainLoopUntil([&] { return spinner->isAnimating(); }));
    EXPECT_FALSE(spinner->isHidden());
    EXPECT_TRUE(spinner->willOrIsAnimating());
    spinner->stopAnimating();
    EXPECT_FALSE(spinner->willOrIsAnimating());
    EXPECT_TRUE(spinner->isHidden());

    // Two starts pending: one stop cancels both.
    spinner->startAnimatingWithDelay();
    spinner->startAnimatingWithDelay();
    EXPECT_TRUE(spinner->willOrIsAnimating());
    spinner->stopAnimating();
    EXPECT_FALSE(spinner->willOrIsAnimating());
    MonotonicClock::advanceSeconds(PJActivityIndicatorView::kStartDelaySeconds * 2);
    runDueWork();
    EXPECT_FALSE(spinner->isAnimating());
    EXPECT_TRUE(spinner->isHidden());

    // A spinner that goes away with its start pending takes the start with it.
    std::weak_ptr<PJActivityIndicatorView> gone;
    {
        auto brief = PJActivityIndicatorUtil::activityIndicatorView();
        gone = brief;
    }
    EXPECT_TRUE(gone.expired());
    MonotonicClock::advanceSeconds(PJActivityIndicatorView::kStartDelaySeconds);
    runDueWork();
}

TEST(PJActivityIndicatorUtil, FactoriesGiveTheApplicationsSpinners) {
    ViewFixture fixture({200, 200}, 2);
    auto plain = PJActivityIndicatorUtil::activityIndicatorView();
    EXPECT_EQ(plain->activityIndicatorViewStyle(), UIActivityIndicatorViewStyleWhite);
    EXPECT_TRUE(plain->hidesWhenStopped());
    EXPECT_EQ(plain->color(), PJActivityIndicatorView::lightModeColor());
    CGFloat rgba[4];
    PJActivityIndicatorView::lightModeColor()->CGColor()->getRGBA(rgba);
    EXPECT_FLOAT_EQ(rgba[0], 0);
    EXPECT_FLOAT_EQ(rgba[3], 0.6f);
    PJActivityIndicatorView::darkModeColor()->CGColor()->getRGBA(rgba);
    EXPECT_FLOAT_EQ(rgba[0], 1);
    EXPECT_FLOAT_EQ(rgba[3], 0.9f);
    plain->stopAnimating();

    auto small = PJActivityIndicatorUtil::smallActivityIndicatorView();
    EXPECT_EQ(small->frame(), CGRectZero);
    EXPECT_FALSE(small->willOrIsAnimating());
    EXPECT_TRUE(small->hidesWhenStopped());
    EXPECT_EQ(small->color(), UIColor::whiteColor());

    // Centred by frame, on the pixel grid: half points at scale 2, whole points at scale 1.
    auto centred = PJActivityIndicatorUtil::centeredActivityIndicatorForSize(CGSizeMake(100, 151));
    EXPECT_EQ(centred->frame(), CGRectMake(40, 65.5, 20, 20));
    EXPECT_TRUE(centred->willOrIsAnimating());
    centred->stopAnimating();
    UIScreen::mainScreen()->setScale(1);
    EXPECT_EQ(PJActivityIndicatorUtil::computeCenteredFrameForLoadingIndicator_inSize(*centred, CGSizeMake(100, 151)),
              CGRectMake(40, 66, 20, 20));
    EXPECT_EQ(PJActivityIndicatorUtil::computeCenteredFrameForLoadingIndicator_inSize(*centred, CGSizeMake(10, 10)),
              CGRectMake(-5, -5, 20, 20));

    // Centred by constraints in a view, wherever the view's size goes.
    auto container = std::make_shared<UIView>(CGRectMake(0, 0, 120, 80));
    fixture.window->addSubview(container);
    auto inView = PJActivityIndicatorUtil::centeredActivityIndicatorInView(container);
    EXPECT_EQ(inView->superview(), container.get());
    EXPECT_FALSE(inView->translatesAutoresizingMaskIntoConstraints());
    EXPECT_EQ(container->constraints().size(), 2u);
    container->layoutIfNeeded();
    EXPECT_EQ(inView->center(), CGPointMake(60, 40));
    container->setFrame(CGRectMake(0, 0, 60, 200));
    container->layoutIfNeeded();
    EXPECT_EQ(inView->center(), CGPointMake(30, 100));
    inView->stopAnimating();
}

// A bitmap in the layout a decoded copy has: premultiplied ARGB, little-endian.
CGContextRef decodedLayoutBitmap(size_t width, size_t height) {
    return CGBitmapContextCreate(nullptr, width, height, 8, 0, CGColorSpaceCreateDeviceRGB(),
                                 kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little);
}

TEST(UIImagePJAdditions, ADecodedImageIsARedrawnBitmapOfThePixelSize) {
    // A JPEG decodes without alpha; a decoded copy is premultiplied ARGB, little-endian, scale 1.
    auto context = decodedLayoutBitmap(6, 4);
    CGContextSetRGBFillColor(context, 0, 0, 1, 1);
    CGContextFillRect(context, CGRectMake(0, 0, 6, 4));
    CGContextSetRGBFillColor(context, 1, 0, 0, 1);
    CGContextFillRect(context, CGRectMake(0, 0, 3, 4));  // left half red, in the bitmap's own space
    const auto jpeg = ImageIOEncodeJPEG(CGBitmapContextCreateImage(context), 1);
    ASSERT_TRUE(jpeg);
    auto source = UIImage::imageWithData_scale(*jpeg, 2);
    ASSERT_NE(source, nullptr);

    auto decoded = UIImage_PJAdditions::pj_decodedImage(source);
    ASSERT_NE(decoded, nullptr);
    const CGImageRef& bitmap = decoded->CGImage();
    EXPECT_EQ(CGImageGetWidth(bitmap), 6u);
    EXPECT_EQ(CGImageGetHeight(bitmap), 4u);
    EXPECT_EQ(decoded->scale(), 1);
    EXPECT_EQ(CGImageGetBitsPerPixel(bitmap), 32u);
    EXPECT_EQ(CGImageGetBitmapInfo(bitmap), kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little);
    // The same picture: B, G, R, A in memory.
    const uint8_t* left = bitmap->bytes();
    const uint8_t* right = bitmap->bytes() + 5 * 4;
    EXPECT_GT(left[2], 200);
    EXPECT_LT(left[0], 60);
    EXPECT_GT(right[0], 200);
    EXPECT_LT(right[2], 60);
    EXPECT_EQ(left[3], 255);

    EXPECT_EQ(UIImage_PJAdditions::pj_decodedImage(nullptr), nullptr);
}

// A picture the decoders made is already in the layout a decoded copy has (or opaque in its twin
// without alpha): the copy shares its bytes instead of redrawing them, and they are the bytes a
// redraw gives. A JPEG, an opaque PNG and a PNG with alpha; a bitmap of another layout is redrawn.
TEST(UIImagePJAdditions, ADecodedPictureSharesTheDecodersBytes) {
    auto drawn = decodedLayoutBitmap(7, 5);
    CGContextSetRGBFillColor(drawn, 0.2, 0.6, 0.9, 1);
    CGContextFillRect(drawn, CGRectMake(0, 0, 7, 5));
    CGContextSetRGBFillColor(drawn, 1, 0.3, 0, 0.5);
    CGContextFillRect(drawn, CGRectMake(0, 0, 3, 5));
    auto opaque = CGBitmapContextCreate(nullptr, 7, 5, 8, 0, CGColorSpaceCreateDeviceRGB(),
                                        kCGImageAlphaNoneSkipFirst | kCGBitmapByteOrder32Little);
    CGContextDrawImage(opaque, CGRectMake(0, 0, 7, 5), CGBitmapContextCreateImage(drawn));
    const std::vector<uint8_t> files[] = {*ImageIOEncodeJPEG(CGBitmapContextCreateImage(drawn), 0.9),
                                          *ImageIOEncodePNG(CGBitmapContextCreateImage(opaque)),
                                          *ImageIOEncodePNG(CGBitmapContextCreateImage(drawn))};
    for (const auto& file : files) {
        auto source = UIImage::imageWithData(file);
        ASSERT_NE(source, nullptr);
        const CGImageRef& bitmap = source->CGImage();
        // What a redraw into the decoded layout gives.
        auto redraw = decodedLayoutBitmap(7, 5);
        CGContextDrawImage(redraw, CGContextGetClipBoundingBox(redraw), bitmap);
        const CGImageRef expected = CGBitmapContextCreateImage(redraw);

        auto decoded = UIImage_PJAdditions::pj_decodedImage(source);
        ASSERT_NE(decoded, nullptr);
        const CGImageRef& got = decoded->CGImage();
        EXPECT_EQ(got->bytes(), bitmap->bytes()) << "the decoded copy made a bitmap of its own";
        EXPECT_EQ(CGImageGetBitmapInfo(got), kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little);
        EXPECT_EQ(decoded->scale(), 1);
        for (size_t y = 0; y < 5; ++y)
            EXPECT_TRUE(std::equal(got->bytes() + y * got->bytesPerRow(), got->bytes() + y * got->bytesPerRow() + 7 * 4,
                                   expected->bytes() + y * expected->bytesPerRow()))
                << "row " << y;
    }
    // Packed 24-bit RGB is not the decoded layout: redrawn.
    std::vector<uint8_t> rgb(7 * 5 * 3, 200);
    auto packed = UIImage::imageWithCGImage(CGImageCreate(7, 5, 8, 24, 21, CGColorSpaceCreateDeviceRGB(), kCGImageAlphaNone,
                                                          CGDataProviderCreateWithBytes(rgb), nullptr, true));
    ASSERT_NE(packed, nullptr);
    auto decoded = UIImage_PJAdditions::pj_decodedImage(packed);
    ASSERT_NE(decoded, nullptr);
    EXPECT_NE(decoded->CGImage()->bytes(), packed->CGImage()->bytes());
    EXPECT_EQ(CGImageGetBitsPerPixel(decoded->CGImage()), 32u);
}

}  // namespace
