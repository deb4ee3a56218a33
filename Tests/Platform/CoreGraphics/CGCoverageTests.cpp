// Painting kept coverage: straight into the pixels where only plain source-over applies (the same
// pixels as a fill of the shape), through Cairo where a clip, alpha or another layout applies.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "CoreGraphics/CGContext.h"
#include "CoreGraphics/CGCoverage.h"

namespace {

constexpr size_t kWidth = 40, kHeight = 30;

CGContextRef argbContext(CGBitmapInfo info = kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little) {
    return CGBitmapContextCreate(nullptr, kWidth, kHeight, 8, 0, CGColorSpaceCreateDeviceRGB(), info);
}

// A background with something under the shape: a pale field and a darker band across it.
void paintBackground(const CGContextRef& c) {
    CGContextSetRGBFillColor(c, 0.925, 0.918, 0.882, 1);
    CGContextFillRect(c, CGRectMake(0, 0, kWidth, kHeight));
    CGContextSetRGBFillColor(c, 0.2, 0.5, 0.7, 1);
    CGContextFillRect(c, CGRectMake(0, 12, kWidth, 5));
}

// An ellipse's coverage as a block over the whole bitmap, as a fill with opaque black leaves it.
struct Shape {
    std::vector<uint8_t> samples;
    CGCoverageBlock block(const CGFloat color[4]) const {
        CGCoverageBlock b;
        b.samples = samples.data();
        b.width = kWidth;
        b.height = kHeight;
        b.bytesPerRow = kWidth;
        b.x = 0;
        b.y = static_cast<long>(kHeight);
        for (int i = 0; i < 4; ++i) b.color[i] = color[i];
        return b;
    }
};

Shape ellipseCoverage(CGRect rect) {
    auto c = argbContext();
    CGContextSetRGBFillColor(c, 0, 0, 0, 1);
    CGContextFillEllipseInRect(c, rect);
    Shape shape;
    for (size_t y = 0; y < kHeight; ++y)
        for (size_t x = 0; x < kWidth; ++x) shape.samples.push_back(c->data()[y * c->bytesPerRow() + x * 4 + 3]);
    return shape;
}

std::vector<uint8_t> bytes(const CGContextRef& c) { return {c->data(), c->data() + c->bytesPerRow() * kHeight}; }

// How many bytes differ by more than `tolerance`.
size_t differing(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int tolerance) {
    size_t count = 0;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) count += std::abs(a[i] - b[i]) > tolerance;
    return count + (a.size() > b.size() ? a.size() - b.size() : b.size() - a.size());
}

}  // namespace

TEST(CGCoverageTest, ComposedCoverageIsTheFillOfItsShape) {
    const CGRect ellipse = CGRectMake(5.3, 4.7, 27.45, 19.9);
    const Shape shape = ellipseCoverage(ellipse);
    const CGFloat colors[][4] = {{0.42, 0.42, 0.44, 1}, {0.36, 0.36, 0.36, 1}, {1, 0, 0.5, 1}, {0.001, 0.999, 0.5004, 1}};
    for (const auto& color : colors) {
        auto filled = argbContext(), composed = argbContext();
        paintBackground(filled);
        paintBackground(composed);
        CGContextSetRGBFillColor(filled, color[0], color[1], color[2], color[3]);
        CGContextFillEllipseInRect(filled, ellipse);
        const CGCoverageBlock block = shape.block(color);
        CGContextFillCoverageBlocks(composed, &block, 1);
        EXPECT_EQ(differing(bytes(filled), bytes(composed), 0), 0u) << color[0] << " " << color[1] << " " << color[2];
    }
}

TEST(CGCoverageTest, ClipAlphaLayoutAndEdgesApplyAsToAFill) {
    // A block wholly covering a rectangle is painted as that rectangle filled would be.
    const CGRect square = CGRectMake(-6, 8, 20, 30); // reaches past the left and top edges
    std::vector<uint8_t> full(20 * 30, 255);
    CGCoverageBlock block;
    block.samples = full.data();
    block.width = 20;
    block.height = 30;
    block.bytesPerRow = 20;
    block.x = -6;
    block.y = 38;
    const CGFloat color[4] = {0.3, 0.6, 0.1, 1};
    std::copy(color, color + 4, block.color);

    struct Case {
        std::string what;
        CGBitmapInfo info;
        std::function<void(const CGContextRef&)> setUp;
        int tolerance; // Cairo rounds a masked paint and a fill a step apart
    };
    const CGBitmapInfo native = kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little;
    const std::vector<Case> cases = {
        {"plain, past the edges", native, [](const CGContextRef&) {}, 0},
        {"clipped to a whole-pixel rectangle", native, [](const CGContextRef& c) { CGContextClipToRect(c, CGRectMake(2, 10, 5, 9)); }, 0},
        {"clipped to an ellipse", native,
         [](const CGContextRef& c) {
             CGContextAddEllipseInRect(c, CGRectMake(0, 9, 12, 14));
             CGContextClip(c);
         },
         1},
        {"half transparent", native, [](const CGContextRef& c) { CGContextSetAlpha(c, 0.5); }, 1},
        {"multiplied", native, [](const CGContextRef& c) { CGContextSetBlendMode(c, kCGBlendModeMultiply); }, 1},
        {"alpha last, big-endian", kCGImageAlphaPremultipliedLast | kCGBitmapByteOrder32Big, [](const CGContextRef&) {}, 1},
    };
    for (const Case& k : cases) {
        auto filled = argbContext(k.info), composed = argbContext(k.info);
        for (const auto& c : {filled, composed}) {
            paintBackground(c);
            k.setUp(c);
        }
        CGContextSetRGBFillColor(filled, color[0], color[1], color[2], color[3]);
        CGContextFillRect(filled, square);
        CGContextFillCoverageBlocks(composed, &block, 1);
        EXPECT_EQ(differing(bytes(filled), bytes(composed), k.tolerance), 0u) << k.what;
    }
    // Nothing to paint: no samples, or no blocks.
    auto c = argbContext();
    paintBackground(c);
    const auto before = bytes(c);
    CGCoverageBlock empty;
    CGContextFillCoverageBlocks(c, &empty, 1);
    CGContextFillCoverageBlocks(c, nullptr, 3);
    CGContextFillCoverageBlocks(nullptr, &block, 1);
    EXPECT_EQ(bytes(c), before);
}
