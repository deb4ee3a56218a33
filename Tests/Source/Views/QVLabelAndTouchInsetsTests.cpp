/*
 * Checks three small view helpers: a label that draws its text shifted, a button whose touch area
 * differs from its bounds, and a function that wraps a label to a width. The shifted label is
 * compared with a plain one of the same text and font, so no glyph sizes need to be written down.
 */
#include <gtest/gtest.h>

#include "Platform/UIKit/ViewTestSupport.h"
#include "Views/QVAnimationDragCoefficient.h"
#include "Views/QVLabel.h"
#include "Views/QVTouchInsetsButton.h"
#include "Views/UILabel+QVAdditions.h"

namespace {

TEST(QVLabelTest, AsksForRoomForItsOffsetAndDrawsShifted) {
    ViewFixture f({100, 40});
    auto plain = std::make_shared<UILabel>(CGRectMake(0, 0, 100, 40));
    auto shifted = std::make_shared<QVLabel>(CGRectMake(0, 0, 100, 40));
    for (UILabel* l : {plain.get(), static_cast<UILabel*>(shifted.get())}) {
        l->setText("W");
        l->setFont(UIFont::boldSystemFontOfSize(30));
    }
    shifted->setOffset(UIOffset{2, 1});
    // The size grows by twice the offset: 2 across asks for 4 more points of width, 1 down for 2
    // more of height.
    const CGSize a = plain->sizeThatFits(CGSizeZero), b = shifted->sizeThatFits(CGSizeZero);
    EXPECT_EQ(b.width, a.width + 4);
    EXPECT_EQ(b.height, a.height + 2);

    // The glyph's left edge moves right by the horizontal offset.
    auto leftmostInk = [&](const std::shared_ptr<UILabel>& label) {
        // Only the label being scanned is in the window, and it is taken out again afterwards. If
        // no ink were found the answer would be 100 for both labels, and the comparison with + 6
        // would fail.
        f.window->addSubview(label);
        int x = 0;
        for (; x < 100; ++x) {
            bool ink = false;
            for (int y = 0; y < 40 && !ink; ++y) ink = f.pixel(x, y)[1] < 128;
            if (ink) break;
        }
        label->removeFromSuperview();
        return x;
    };
    shifted->setOffset(UIOffset{6, 0});
    EXPECT_EQ(leftmostInk(shifted), leftmostInk(plain) + 6);
}

TEST(QVTouchInsetsButtonTest, TouchAreaIsTheInsetBounds) {
    // Negative insets grow the area and positive ones shrink it: -10 gives x from -10 to 50, and 5
    // gives 5 to 35. The left edge counts as inside, the right edge does not.
    QVTouchInsetsButton button(CGRectMake(0, 0, 40, 20));
    const struct {
        UIEdgeInsets insets;
        CGPoint point;
        bool inside;
    } cases[] = {
        {{0, 0, 0, 0}, {0, 0}, true},     {{0, 0, 0, 0}, {39.5, 19.5}, true}, {{0, 0, 0, 0}, {40, 10}, false},
        {{0, 0, 0, 0}, {-1, 10}, false},  {{-10, -10, -10, -10}, {-5, 10}, true}, {{-10, -10, -10, -10}, {45, 25}, true},
        {{-10, -10, -10, -10}, {-11, 10}, false}, {{5, 5, 5, 5}, {3, 10}, false}, {{5, 5, 5, 5}, {20, 10}, true},
    };
    for (const auto& c : cases) {
        button.setTouchInsets(c.insets);
        EXPECT_EQ(button.pointInside_withEvent(c.point, nullptr), c.inside) << c.insets.top << " " << c.point.x << "," << c.point.y;
    }
}

TEST(UILabelQVAdditionsTest, SizeToFitWidthWrapsToTheWidth) {
    UILabel label(CGRectMake(7, 9, 500, 20));
    label.setFont(UIFont::systemFontOfSize(14));
    label.setText("A long line of text that has to wrap over several lines when it is only a hundred points wide.");
    UILabel_QVAdditions::sizeToFitWidth(label, 100);
    EXPECT_EQ(label.frame().origin, CGPointMake(7, 9));
    EXPECT_LE(label.frame().size.width, 100);
    EXPECT_GT(label.frame().size.height, 60) << "several lines";
    // 0 lifts the limit on the number of lines, which the wrapped text needs.
    EXPECT_EQ(label.numberOfLines(), 0);
    EXPECT_EQ(label.lineBreakMode(), NSLineBreakByWordWrapping);
    EXPECT_EQ(QVAnimationDragCoefficient(), 1.0f);
}

}  // namespace
