#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "LayerTestSupport.h"

namespace {

std::shared_ptr<CALayer> plate(CGRect bounds, CGPoint position, CGColorRef color) {
    auto l = CALayer::layer();
    l->setBounds(bounds);
    l->setPosition(position);
    l->setBackgroundColor(std::move(color));
    return l;
}

// The red rows of one column of the canvas.
int redRows(const LayerCanvas& canvas, int x, int height) {
    int rows = 0;
    for (int y = 0; y < height; ++y) rows += canvas.pixel(x, y)[1] > 200 && canvas.pixel(x, y)[2] < 80 ? 1 : 0;
    return rows;
}

// A box under a perspective: a front face, and a back face turned half round and pushed back by the
// box's depth (added after the front, so drawing in order would show it on top, mirrored).
TEST(CALayerDepthRendering, SublayersStandingInDepthAreProjectedFarthestFirst) {
    auto root = plate(CGRectMake(0, 0, 200, 100), {100, 50}, CGColorCreateGenericRGB(1, 1, 1, 1));
    CATransform3D perspective = CATransform3DIdentity;
    perspective.m34 = -1.0 / 500;
    root->setSublayerTransform(perspective);
    auto front = plate(CGRectMake(0, 0, 200, 100), {100, 50}, CGColorCreateGenericRGB(1, 0, 0, 1));
    auto back = plate(CGRectMake(0, 0, 200, 100), {100, 50}, CGColorCreateGenericRGB(0, 0, 1, 1));
    for (const auto& face : {front, back}) {
        face->setAnchorPointZ(-20);
        face->setZPosition(-20);
    }
    back->setTransform(CATransform3DMakeRotation(-std::numbers::pi, 0, 1, 0));
    root->addSublayer(front);
    root->addSublayer(back);
    LayerCanvas canvas(200, 100, 1);
    canvas.render(*root);
    EXPECT_GT(canvas.pixel(100, 50)[1], 200) << "the front face is nearer";
    EXPECT_LT(canvas.pixel(100, 50)[3], 80);

    // Turned an eighth of the way round, the front face is a trapezoid: its far edge is shorter, by
    // the same share at every screen scale.
    front->setTransform(CATransform3DMakeRotation(std::numbers::pi / 4, 0, 1, 0));
    back->setTransform(CATransform3DMakeRotation(-std::numbers::pi + std::numbers::pi / 4, 0, 1, 0));
    double ratio[2] = {0, 0};
    for (int scale : {1, 2}) {
        LayerCanvas scaled(200, 100, scale);
        scaled.render(*root);
        int left = -1, right = -1;
        for (int x = 0; x < 200 * scale; ++x)
            if (redRows(scaled, x, 100 * scale) > 0) {
                if (left < 0) left = x;
                right = x;
            }
        ASSERT_GE(left, 0) << scale;
        const int leftRows = redRows(scaled, left + 2 * scale, 100 * scale), rightRows = redRows(scaled, right - 2 * scale, 100 * scale);
        EXPECT_GT(std::abs(leftRows - rightRows), 10 * scale) << scale << ": " << leftRows << " against " << rightRows;
        ratio[scale - 1] = static_cast<double>(leftRows) / rightRows;
    }
    EXPECT_NEAR(ratio[0], ratio[1], 0.05);
}

} // namespace
