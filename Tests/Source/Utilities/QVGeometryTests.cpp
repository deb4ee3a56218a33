/*
 * Checks the geometry helpers against values worked out by hand: sizes and ratios, rectangles, the
 * point where a ray meets an edge, and rounding to device pixels. Results that involve
 * trigonometry or a division by three are mostly compared with a tolerance, the others exactly.
 * The pixel test changes the screen scale, which is shared by the whole process, and reloads it
 * from the environment once it is done with it.
 */
#include <gtest/gtest.h>

#include <numbers>

#include "UIKit/UIDeviceSettings.h"
#include "UIKit/UIGraphics.h"
#include "Utilities/QVGeometry.h"

TEST(QVGeometry, SizesAndRatios) {
    struct Case {
        CGSize got, want;
    };
    // CGSizeMin answers one of its arguments whole: {10, 10} against {5, 20} does not become {5,
    // 10}. For an even size, an odd whole part loses 1 and the fraction stays, so 7.5 gives 6.5
    // while 2.9 is kept. Fitting takes the smaller ratio, min(50/200, 50/100) = 0.25, and filling
    // the larger, 0.5.
    const Case cases[] = {
        {CGSizeMin({10, 10}, {5, 20}), {10, 10}},
        {CGSizeMin({10, 10}, {5, 5}), {5, 5}},
        {CGSizeMin({10, 10}, {10, 10}), {10, 10}},
        {CGSizeMakeEvenSize({7, 8}), {6, 8}},
        {CGSizeMakeEvenSize({7.5, 2.9}), {6.5, 2.9}},
        {CGSizeMakeEvenSize({5.5, -3}), {4.5, -4}},
        {CGSizeScaledToFitInSize({200, 100}, {50, 50}), {50, 25}},
        {CGSizeScaledToFillInSize({200, 100}, {50, 50}), {100, 50}},
        {CGSizeScaledToFitInSize({0, 0}, {50, 50}), {0, 0}},
        {CGSizeRound({1.5, 2.49}), {2, 2}},
        {CGSizeRotate({3, 4}), {4, 3}},
        {CGSizeScale({3, 4}, 0.5), {1.5, 2}},
    };
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(cases[i].got, cases[i].want) << i;
    EXPECT_EQ(CGSizeScaleThatFitsInCGSize({0, 0}, {5, 5}), 0);
    EXPECT_EQ(CGSizeScaleThatFillsInCGSize({200, 100}, {50, 50}), 0.5);
    // One zero side divides by zero: the other axis wins the fit, infinity the fill.
    EXPECT_EQ(CGSizeScaleThatFitsInCGSize({0, 10}, {5, 5}), 0.5);
    EXPECT_TRUE(std::isinf(CGSizeScaleThatFillsInCGSize({0, 10}, {5, 5})));
}

TEST(QVGeometry, PointsAndRectangles) {
    // The result is relative to the outer rectangle: halved to 100 by 50 it leaves 50 in height,
    // so y is 25, and the outer origin (30, 40) is not added.
    EXPECT_EQ(CGRectFitRectInRect(CGRectMake(0, 0, 200, 100), CGRectMake(30, 40, 100, 100)), CGRectMake(0, 25, 100, 50));
    // The fitted width is 11/3, so x runs from about 3.67 to 7.33; made integral, that is 3 to 8,
    // a width of 5.
    EXPECT_EQ(CGRectFitRectInRect(CGRectMake(0, 0, 10, 30), CGRectMake(0, 0, 11, 11)),
              CGRectIntegral(CGRectMake((11 - 11.0 / 3) / 2, 0, 11.0 / 3, 11)));
    EXPECT_EQ(CGRectCenterRectInRect(CGRectMake(5, 5, 10, 4), CGRectMake(0, 0, 15, 15)), CGRectMake(2.5, 5.5, 10, 4));
    // The exact centre (2.5, 3.5) is rounded, unlike the origin (2.5, 5.5) in the check above.
    EXPECT_EQ(CGRectGetCenter(CGRectMake(0, 0, 5, 7)), CGPointMake(3, 4));
    EXPECT_EQ(CGRectRoundUp(CGRectMake(0.2, -0.5, 1.1, 2)), CGRectMake(1, -0.0, 2, 2));
    EXPECT_EQ(CGRectMultiply(CGRectMake(1, 2, 3, 4), 2), CGRectMake(2, 4, 6, 8));
    EXPECT_EQ(CGPointMultiply({1, 2}, 3), CGPointMake(3, 6));
    const CGRect r = CGRectMake(1, 2, 3, 4);
    EXPECT_EQ(CGRectByReplacingX(r, 9), CGRectMake(9, 2, 3, 4));
    EXPECT_EQ(CGRectByReplacingY(r, 9), CGRectMake(1, 9, 3, 4));
    EXPECT_EQ(CGRectByReplacingWidth(r, 9), CGRectMake(1, 2, 9, 4));
    EXPECT_EQ(CGRectByReplacingHeight(r, 9), CGRectMake(1, 2, 3, 9));
    EXPECT_EQ(CGRectByReplacingOrigin(r, {7, 8}), CGRectMake(7, 8, 3, 4));
    EXPECT_EQ(CGRectByReplacingSize(r, {7, 8}), CGRectMake(1, 2, 7, 8));
    EXPECT_EQ(CGRectMakeWithOriginSize({1, 2}, {3, 4}), r);
}

TEST(QVGeometry, EdgePointAtAngle) {
    const CGRect r = CGRectMake(0, 0, 100, 50);
    struct Case {
        CGFloat angle;
        CGPoint want;
    };
    // The ray starts at the centre (50, 25), and positive angles lead towards larger y. At a
    // quarter of pi both coordinates grow equally, so y reaches 50 after 25 steps, at x = 75.
    for (const Case& k : {Case{0, {100, 25}}, Case{std::numbers::pi / 2, {50, 50}}, Case{std::numbers::pi / 4, {75, 50}},
                          Case{std::numbers::pi, {0, 25}}, Case{-std::numbers::pi / 2, {50, 0}}}) {
        const CGPoint p = CGRectEdgePointAtAngle(r, k.angle);
        EXPECT_NEAR(p.x, k.want.x, 1e-4) << k.angle;
        EXPECT_NEAR(p.y, k.want.y, 1e-4) << k.angle;
    }
}

TEST(QVGeometry, DevicePixelsAndAngles) {
    UIDeviceSettings::setScreenScale(2);
    // At scale 2, 10.3 is 20.6 pixels, rounded to 21, which is 10.5 points; 10.2 is 20.4 pixels
    // and gives 10.
    EXPECT_DOUBLE_EQ(QVRoundToPixel(10.3), 10.5);
    EXPECT_DOUBLE_EQ(QVRoundToPixel(10.2), 10);
    // Scale 3 and 1 passed explicitly; 0 means the screen's 2.
    const CGRect inner = CGRectMake(0, 0, 10, 10), outer = CGRectMake(0, 0, 30.6, 30.6);
    // The unrounded origin is (30.6 - 10) / 2 = 10.3, or 30.9 pixels at scale 3, hence 31/3.
    EXPECT_NEAR(QVRectCenteredIntegralRectScale(inner, outer, 3).origin.x, 31.0 / 3, 1e-9);
    EXPECT_EQ(QVRectCenteredIntegralRectScale(inner, outer, 0).origin, CGPointMake(10.5, 10.5));
    EXPECT_EQ(QVRectCenteredIntegralRectScale(inner, outer, 1).origin, CGPointMake(10, 10));
    EXPECT_EQ(QVRectCenteredXInRectScale(CGRectMake(3, 4, 10, 10), outer, 1), CGRectMake(10, 4, 10, 10));
    EXPECT_EQ(QVRectCenteredYInRectScale(CGRectMake(3, 4, 10, 10), outer, 1), CGRectMake(3, 10, 10, 10));
    // The unrounded origin is (15.3, 17.8), which is 30.6 and 35.6 pixels at scale 2, rounded to
    // 31 and 36.
    EXPECT_EQ(QVRectCenteredAboutPointScale(CGRectMake(3, 4, 10, 5), {20.3, 20.3}, 0), CGRectMake(15.5, 18, 10, 5));
    // Another screen is followed at once: nothing keeps the scale of the first call.
    UIDeviceSettings::setScreenScale(3);
    EXPECT_NEAR(QVRoundToPixel(10.2), 31.0 / 3, 1e-9);
    EXPECT_NEAR(QVRectCenteredIntegralRectScale(inner, outer, 0).origin.x, 31.0 / 3, 1e-9);
    UIDeviceSettings::reloadFromEnvironment();
    EXPECT_FLOAT_EQ(QVDegreeToRadian(180), static_cast<float>(std::numbers::pi));
    EXPECT_FLOAT_EQ(QVRadianToDegree(static_cast<float>(std::numbers::pi / 2)), 90);

    QVGraphicsBeginImageContextWithOptions({3, 2}, true, 3);
    EXPECT_EQ(CGBitmapContextGetWidth(UIGraphicsGetCurrentContext()), 9u);
    UIGraphicsEndImageContext();
}
