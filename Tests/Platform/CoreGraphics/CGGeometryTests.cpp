/*
 * Checks rectangle arithmetic, affine transforms and paths against values worked out by hand. The
 * cases share no state: each builds its own rectangles, transforms or paths, so they can run in
 * any order. Whole-number results are mostly compared exactly, while results that pass through an
 * inversion, a rotation or an arc get a small tolerance for rounding.
 */
#include <gtest/gtest.h>

#include <numbers>

#include "CoreGraphics/CGAffineTransform.h"
#include "CoreGraphics/CGGeometry.h"
#include "CoreGraphics/CGPath.h"

TEST(CGGeometry, DerivedValuesAndStandardization) {
    // A negative size makes the origin the far corner: x runs from 10 - 4 = 6 to 10 and y from 20
    // - 6 = 14 to 20, so the middle of y is 17. The getters must give these values without the
    // caller standardizing first.
    const CGRect r = CGRectMake(10, 20, -4, -6);
    EXPECT_EQ(CGRectStandardize(r), CGRectMake(6, 14, 4, 6));
    EXPECT_DOUBLE_EQ(CGRectGetMinX(r), 6);
    EXPECT_DOUBLE_EQ(CGRectGetMaxX(r), 10);
    EXPECT_DOUBLE_EQ(CGRectGetMidY(r), 17);
    EXPECT_DOUBLE_EQ(CGRectGetWidth(r), 4);
    // r still holds its negative size here, so equality has to compare the area covered and not
    // the stored fields.
    EXPECT_TRUE(CGRectEqualToRect(r, CGRectMake(6, 14, 4, 6)));
}

TEST(CGGeometry, IntegralInsetUnionIntersection) {
    // Both edges move outward, not the origin and size separately: x spans 0.5 to 2.5 and becomes
    // 0 to 3, y spans 1.2 to 4.1 and becomes 1 to 5. Rounding the height 2.9 alone would give 3
    // and cut off the bottom.
    EXPECT_EQ(CGRectIntegral(CGRectMake(0.5, 1.2, 2.0, 2.9)), CGRectMake(0, 1, 3, 4));
    EXPECT_TRUE(CGRectIsNull(CGRectIntegral(CGRectNull)));
    EXPECT_EQ(CGRectInset(CGRectMake(0, 0, 10, 10), 2, 3), CGRectMake(2, 3, 6, 4));
    // Taking 6 from both sides of a width of 10 leaves -2. The result has to be null, because a
    // negative width would otherwise read as a real rectangle 2 wide.
    EXPECT_TRUE(CGRectIsNull(CGRectInset(CGRectMake(0, 0, 10, 10), 6, 0)));
    EXPECT_EQ(CGRectUnion(CGRectMake(0, 0, 1, 1), CGRectMake(5, 5, 1, 1)), CGRectMake(0, 0, 6, 6));
    // Null is the neutral start for a union, so bounds can be gathered from it without pulling in
    // the origin.
    EXPECT_EQ(CGRectUnion(CGRectNull, CGRectMake(1, 2, 3, 4)), CGRectMake(1, 2, 3, 4));
    EXPECT_EQ(CGRectIntersection(CGRectMake(0, 0, 4, 4), CGRectMake(2, 2, 4, 4)), CGRectMake(2, 2, 2, 2));
    EXPECT_TRUE(CGRectIsNull(CGRectIntersection(CGRectMake(0, 0, 1, 1), CGRectMake(3, 3, 1, 1))));
    // The two squares share only the edge x = 1, which has no area and does not count as
    // intersecting.
    EXPECT_FALSE(CGRectIntersectsRect(CGRectMake(0, 0, 1, 1), CGRectMake(1, 0, 1, 1)));
    EXPECT_TRUE(CGRectIsEmpty(CGRectZero));
    // Empty and null differ: a zero rectangle still has a position, a null one stands for no
    // rectangle.
    EXPECT_FALSE(CGRectIsNull(CGRectZero));
    EXPECT_TRUE(CGRectIsInfinite(CGRectInfinite));
}

TEST(CGGeometry, Containment) {
    const CGRect r = CGRectMake(0, 0, 10, 10);
    EXPECT_TRUE(CGRectContainsPoint(r, {0, 0}));
    // Points on the minimum edges are inside and points on the maximum edges are outside, so a
    // point on the border of two adjoining rectangles belongs to just one.
    EXPECT_FALSE(CGRectContainsPoint(r, {10, 5}));
    // Rectangles are compared edge to edge, so one ending exactly on the far edge (2 + 8 = 10) is
    // contained, while 2 + 9 = 11 is not.
    EXPECT_TRUE(CGRectContainsRect(r, CGRectMake(2, 2, 8, 8)));
    EXPECT_FALSE(CGRectContainsRect(r, CGRectMake(2, 2, 9, 8)));
    EXPECT_EQ(NSStringFromCGRect(CGRectMake(1, 2.5, 3, 4)), "{{1, 2.5}, {3, 4}}");
}

TEST(CGAffineTransform, ConcatInvertApply) {
    // The first argument applies first: (1, 1) scales to (2, 3) and then moves to (12, 23). The
    // opposite order would give (22, 63).
    const CGAffineTransform t =
        CGAffineTransformConcat(CGAffineTransformMakeScale(2, 3), CGAffineTransformMakeTranslation(10, 20));
    EXPECT_EQ(CGPointApplyAffineTransform({1, 1}, t), CGPointMake(12, 23));
    const CGPoint back = CGPointApplyAffineTransform({12, 23}, CGAffineTransformInvert(t));
    EXPECT_NEAR(back.x, 1, 1e-12);
    EXPECT_NEAR(back.y, 1, 1e-12);
    // Translate applies before the existing transform.
    EXPECT_EQ(CGPointApplyAffineTransform({0, 0}, CGAffineTransformTranslate(CGAffineTransformMakeScale(2, 2), 1, 1)),
              CGPointMake(2, 2));
    // A quarter turn takes (x, y) to (-y, x), so the 2 by 1 rectangle covers x from -1 to 0 and y
    // from 0 to 2. The tolerance is needed because the cosine of a rounded pi / 2 is not exactly
    // zero.
    const CGRect r = CGRectApplyAffineTransform(CGRectMake(0, 0, 2, 1), CGAffineTransformMakeRotation(std::numbers::pi / 2));
    EXPECT_NEAR(r.origin.x, -1, 1e-12);
    EXPECT_NEAR(r.size.width, 1, 1e-12);
    EXPECT_NEAR(r.size.height, 2, 1e-12);
    EXPECT_EQ(CGSizeApplyAffineTransform({2, 3}, CGAffineTransformMakeScale(2, 2)), CGSizeMake(4, 6));
}

TEST(CGPath, ShapesBoundsContainmentAndCopies) {
    auto path = CGPathCreateMutable();
    CGPathAddRoundedRect(path, nullptr, CGRectMake(0, 0, 20, 10), 4, 4);
    EXPECT_EQ(CGPathGetBoundingBox(path), CGRectMake(0, 0, 20, 10));
    EXPECT_TRUE(CGPathContainsPoint(path, nullptr, {10, 5}, false));
    EXPECT_FALSE(CGPathContainsPoint(path, nullptr, {0.3, 0.3}, false)); // rounded corner

    // The copy must not share elements with the path, which is transformed in place below: the
    // copy keeps its 20 by 10 bounds while the path doubles.
    CGPathRef copy = CGPathCreateCopy(path);
    const CGAffineTransform scale = CGAffineTransformMakeScale(2, 2);
    path->transform(scale);
    EXPECT_EQ(CGPathGetBoundingBox(copy), CGRectMake(0, 0, 20, 10));
    EXPECT_EQ(CGPathGetBoundingBox(path), CGRectMake(0, 0, 40, 20));

    auto arc = CGPathCreateMutable();
    // Half a turn from (10, 0) ends at (-10, 0) and reaches 10 away from the axis, so the bounds
    // are one radius high, not two.
    CGPathAddArc(arc, nullptr, 0, 0, 10, 0, std::numbers::pi, false);
    const CGPoint end = CGPathGetCurrentPoint(arc);
    EXPECT_NEAR(end.x, -10, 1e-9);
    EXPECT_NEAR(end.y, 0, 1e-9);
    EXPECT_NEAR(CGPathGetBoundingBox(arc).size.height, 10, 1e-9);

    // Even-odd leaves the hole of a ring empty; winding of two same-direction circles does not.
    auto ring = CGPathCreateMutable();
    CGPathAddEllipseInRect(ring, nullptr, CGRectMake(0, 0, 20, 20));
    CGPathAddEllipseInRect(ring, nullptr, CGRectMake(5, 5, 10, 10));
    // A ray from the centre crosses both circles. Two crossings are even, hence outside; the
    // winding number is 2, not zero, hence inside.
    EXPECT_FALSE(CGPathContainsPoint(ring, nullptr, {10, 10}, true));
    EXPECT_TRUE(CGPathContainsPoint(ring, nullptr, {10, 10}, false));
}

TEST(CGPath, ArcToPointMeetsBothTangents) {
    auto path = CGPathCreateMutable();
    CGPathMoveToPoint(path, nullptr, 0, 0);
    // The corner is (10, 0). A circle of radius 5 touches the incoming line at (5, 0) and the
    // outgoing one at (10, 5), so a straight piece to (5, 0) comes first and the path ends at (10,
    // 5), short of the second point given.
    CGPathAddArcToPoint(path, nullptr, 10, 0, 10, 10, 5);
    const CGPoint end = CGPathGetCurrentPoint(path);
    EXPECT_NEAR(end.x, 10, 1e-9);
    EXPECT_NEAR(end.y, 5, 1e-9);
    EXPECT_EQ(path->elements()[1].type, kCGPathElementAddLineToPoint);
    EXPECT_NEAR(path->elements()[1].points[0].x, 5, 1e-9);
    std::vector<CGPathElementType> types;
    CGPathApply(path, [&](const CGPathElement& e) { types.push_back(e.type); });
    EXPECT_EQ(types.size(), path->elements().size());
    EXPECT_EQ(types.front(), kCGPathElementMoveToPoint);
    // The arc is stored as cubic curves; there is no arc element for callers of CGPathApply to
    // handle.
    EXPECT_EQ(types.back(), kCGPathElementAddCurveToPoint);
}
