/*
 * Converts colours to and from hex numbers and checks brightness and scaling by a factor, with
 * expected components worked out as byte / 255.
 */
#include <gtest/gtest.h>

#include "Utilities/UIColor+QVAdditions.h"

using namespace UIColor_QVAdditions;

TEST(UIColorQVAdditions, HexValuesBothWays) {
    CGFloat r, g, b, a;
    // The second value has 80 in its top byte, which this form ignores: alpha stays 1. 0x33 is 51
    // and 51 / 255 = 0.2; 0x66 is 102 and gives 0.4.
    for (uint32_t hex : {0xFF3366u, 0x80FF3366u}) {
        colorWithHexValue(hex)->getRed_green_blue_alpha(&r, &g, &b, &a);
        EXPECT_DOUBLE_EQ(r, 1);
        EXPECT_DOUBLE_EQ(g, 0.2);
        EXPECT_DOUBLE_EQ(b, 0.4);
        EXPECT_DOUBLE_EQ(a, 1);
    }
    colorWithARGBHexValue(0x80FF3366)->getRed_green_blue_alpha(&r, &g, &b, &a);
    EXPECT_DOUBLE_EQ(a, 128 / 255.0);
    EXPECT_DOUBLE_EQ(g, 0.2);

    EXPECT_EQ(hexValue(UIColor::whiteColor()), "FFFFFF");
    // 0.5 * 255 = 127.5 is rounded up to 128, which is 80 in hex.
    EXPECT_EQ(hexValue(UIColor::colorWithWhite_alpha(0.5, 1)), "808080");
    EXPECT_EQ(hexValue(colorWithHexValue(0x0A3B5C)), "0A3B5C");
    // Alpha is left out of the text.
    EXPECT_EQ(hexValue(colorWithARGBHexValue(0x10ABCDEF)), "ABCDEF");
}

TEST(UIColorQVAdditions, BrightnessAndModifier) {
    EXPECT_FLOAT_EQ(brightness(UIColor::whiteColor()), 1);
    EXPECT_FLOAT_EQ(brightness(UIColor::blackColor()), 0);
    EXPECT_NEAR(brightness(UIColor::colorWithWhite_alpha(0.5, 1)), 0.5, 0.01);
    // The channels weigh differently: green counts most, then red, then blue.
    EXPECT_GT(brightness(UIColor::greenColor()), brightness(UIColor::redColor()));
    EXPECT_GT(brightness(UIColor::redColor()), brightness(UIColor::blueColor()));

    CGFloat r, g, b, a;
    // 0.8 * 1.5 = 1.2 is capped at 1, and alpha is not multiplied.
    colorWithModifier(UIColor::colorWithRed_green_blue_alpha(0.8, 0.4, 0.1, 0.5), 1.5f)->getRed_green_blue_alpha(&r, &g, &b, &a);
    EXPECT_DOUBLE_EQ(r, 1);
    EXPECT_NEAR(g, 0.6, 1e-6);
    EXPECT_NEAR(b, 0.15, 1e-6);
    EXPECT_DOUBLE_EQ(a, 0.5);
    colorWithModifier(UIColor::colorWithWhite_alpha(0.5, 1), -1)->getRed_green_blue_alpha(&r, &g, &b, &a);
    EXPECT_DOUBLE_EQ(r, -0.5); // no lower bound
}
