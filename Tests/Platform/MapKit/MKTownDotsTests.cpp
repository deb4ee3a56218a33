// The map's kept dots against circles filled where the dots are.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "CoreGraphics/CGContext.h"
#include "MapKit/MKTownDots.h"

namespace {

constexpr CGFloat kDotColor[4] = {0.42, 0.42, 0.44, 1};

// A view's drawing context: points at the scale, top-left origin, on the map's land colour.
CGContextRef viewContext(CGFloat scale, CGSize points) {
    const size_t w = static_cast<size_t>(points.width * scale), h = static_cast<size_t>(points.height * scale);
    auto c = CGBitmapContextCreate(nullptr, w, h, 8, 0, CGColorSpaceCreateDeviceRGB(),
                                   kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little);
    CGContextTranslateCTM(c, 0, static_cast<CGFloat>(h));
    CGContextScaleCTM(c, scale, -scale);
    CGContextSetRGBFillColor(c, 0.925, 0.918, 0.882, 1);
    CGContextFillRect(c, CGRectMake(0, 0, points.width, points.height));
    return c;
}

// The largest difference of any byte.
int largestDifference(const CGContextRef& a, const CGContextRef& b) {
    int largest = 0;
    for (size_t i = 0; i < a->bytesPerRow() * a->height(); ++i) largest = std::max(largest, std::abs(a->data()[i] - b->data()[i]));
    return largest;
}

}  // namespace

TEST(MKTownDotsTest, DotsAreTheCirclesFilledWhereTheyLie) {
    struct Case {
        CGFloat scale;
        CGPoint centre;  // points
        int tolerance;   // 0 on a step of the kept positions; a few levels of an edge pixel between steps
    };
    const Case cases[] = {
        {2, {10, 7}, 0},
        {2, {10 + 3.0 / 128, 7 + 37.0 / 128}, 0},
        {1, {11 + 63.0 / 64, 8 + 1.0 / 64}, 0},
        {3, {9 + 5.0 / 192, 6 + 100.0 / 192}, 0},
        {2, {10.123456, 7.654321}, 4},
        {3, {9.987654, 6.01234}, 6},
        {1, {11.5001, 8.4999}, 4},
    };
    for (const Case& k : cases) {
        const std::string what = "scale " + std::to_string(k.scale) + " at " + std::to_string(k.centre.x) + ", " +
                                 std::to_string(k.centre.y);
        auto filled = viewContext(k.scale, {24, 16}), composed = viewContext(k.scale, {24, 16});
        CGContextSetRGBFillColor(filled, kDotColor[0], kDotColor[1], kDotColor[2], kDotColor[3]);
        const CGFloat r = MKTownDots::kDiameter / 2;
        CGContextFillEllipseInRect(filled, CGRectMake(k.centre.x - r, k.centre.y - r, 2 * r, 2 * r));
        auto dots = MKTownDots::scaleFor(k.scale);
        const CGCoverageBlock block = dots->blockAt(CGContextConvertPointToDeviceSpace(composed, k.centre), kDotColor);
        ASSERT_TRUE(block.samples) << what;
        CGContextFillCoverageBlocks(composed, &block, 1);
        EXPECT_LE(largestDifference(filled, composed), k.tolerance) << what;
        // The same set again: the kept dot, not a new one.
        EXPECT_EQ(dots->blockAt(CGContextConvertPointToDeviceSpace(composed, k.centre), kDotColor).samples, block.samples);
    }
    // A place that is no number draws nothing.
    EXPECT_FALSE(MKTownDots::scaleFor(2)->blockAt({NAN, 3}, kDotColor).samples);
}
