/*
 * Builds colours through the factory methods and reads them back through the component getters,
 * which write to out-parameters and report whether the colour can be expressed that way. Greys
 * keep two components and RGB colours four; a grey can be read as RGB, but red cannot be read as
 * white.
 */
#include <gtest/gtest.h>

#include "UIKit/UIColor.h"

TEST(UIColor, ComponentsInEachSpace) {
    CGFloat r, g, b, a, w, h, s, v;
    auto gray = UIColor::colorWithWhite_alpha(0.25, 0.5);
    ASSERT_TRUE(gray->getWhite_alpha(&w, &a));
    EXPECT_EQ(w, 0.25);
    EXPECT_EQ(a, 0.5);
    ASSERT_TRUE(gray->getRed_green_blue_alpha(&r, &g, &b, &a));
    EXPECT_EQ(r, 0.25);
    EXPECT_EQ(b, 0.25);
    EXPECT_FALSE(UIColor::redColor()->getWhite_alpha(&w, &a));
    EXPECT_EQ(CGColorGetNumberOfComponents(gray->CGColor()), 2u);
    EXPECT_EQ(CGColorGetNumberOfComponents(UIColor::redColor()->CGColor()), 4u);

    struct Case {
        CGFloat h, s, v, r, g, b;
    };
    // Hue is a fraction of a full turn, so 1/3 is green. For {0.5, 0.5, 1} the largest component
    // is 1 and the smallest 1 * (1 - 0.5) = 0.5, giving (0.5, 1, 1).
    for (const Case& k : {Case{0, 1, 1, 1, 0, 0}, Case{1.0 / 3, 1, 1, 0, 1, 0}, Case{2.0 / 3, 1, 0.5, 0, 0, 0.5},
                          Case{0.5, 0.5, 1, 0.5, 1, 1}, Case{0.1, 0, 0.7, 0.7, 0.7, 0.7}}) {
        auto color = UIColor::colorWithHue_saturation_brightness_alpha(k.h, k.s, k.v, 1);
        color->getRed_green_blue_alpha(&r, &g, &b, &a);
        EXPECT_NEAR(r, k.r, 1e-9);
        EXPECT_NEAR(g, k.g, 1e-9);
        EXPECT_NEAR(b, k.b, 1e-9);
        color->getHue_saturation_brightness_alpha(&h, &s, &v, &a);
        // A grey has no hue of its own, so 0.1 cannot be expected back.
        if (k.s > 0) {
            EXPECT_NEAR(h, k.h, 1e-9);
        }
        EXPECT_NEAR(s, k.s, 1e-9);
        EXPECT_NEAR(v, k.v, 1e-9);
    }
}

TEST(UIColor, NamedColoursAlphaCopiesAndEquality) {
    CGFloat w, a;
    UIColor::darkGrayColor()->getWhite_alpha(&w, &a);
    EXPECT_NEAR(w, 1.0 / 3, 1e-12);
    UIColor::clearColor()->getWhite_alpha(&w, &a);
    EXPECT_EQ(a, 0);
    auto half = UIColor::redColor()->colorWithAlphaComponent(0.5);
    EXPECT_EQ(half->alpha(), 0.5);
    EXPECT_EQ(UIColor::redColor()->alpha(), 1);
    EXPECT_TRUE(half->isEqual(Value(UIColor::colorWithRed_green_blue_alpha(1, 0, 0, 0.5))));
    EXPECT_FALSE(half->isEqual(Value(UIColor::redColor())));
    // Equality includes the colour space: two-component white differs from RGB white.
    EXPECT_FALSE(UIColor::whiteColor()->isEqual(Value(UIColor::colorWithRed_green_blue_alpha(1, 1, 1, 1))));
}
