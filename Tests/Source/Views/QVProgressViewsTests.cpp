/*
 * Draws two progress views into a small window and judges them by the colour of single pixels at
 * chosen angles, so the wedges are tested by what appears on screen. The angles are picked well
 * inside or outside the expected wedge, away from its blended edges. A last test leaves the pixels
 * alone and follows the pie's path animation on a clock that is stepped by hand.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Platform/UIKit/ViewTestSupport.h"
#include "UIKit/UIGraphics.h"
#include "Views/QVPieProgressView.h"
#include "Views/QVRadialProgressButton.h"

namespace {

// The pixel at an angle (clockwise from twelve o'clock) and a radius around a centre.
std::array<int, 4> pixelAt(ViewFixture& f, CGPoint c, double degrees, double radius) {
    // Screen y grows downwards, so the cosine is subtracted to put zero degrees at the top. Around
    // {50, 50} with radius 30, 90 degrees gives (80, 50) and 45 degrees gives (71, 29).
    const double a = degrees * M_PI / 180;
    return f.pixel(static_cast<int>(std::lround(c.x + radius * std::sin(a))),
                   static_cast<int>(std::lround(c.y - radius * std::cos(a))));
}
// Index 1 is read as red and index 3 as blue. Both ends are tested because white is high in both
// channels and must count as neither colour.
bool isBlue(std::array<int, 4> p) { return p[3] > 200 && p[1] < 80; }
bool isRed(std::array<int, 4> p) { return p[1] > 200 && p[3] < 80; }

TEST(QVRadialProgressButtonTest, WedgesInProgressAndEmptyColours) {
    ViewFixture f({100, 100});
    auto button = std::make_shared<QVRadialProgressButton>(CGRectMake(0, 0, 100, 100));
    button->setBackgroundImage_forState(nullptr, UIControlStateNormal);
    button->setImage_forState(nullptr, UIControlStateNormal);
    button->setImage_forState(nullptr, UIControlStateSelected);
    f.window->addSubview(button);
    // Without a well image the wedge is centred on the middle of the bounds (radius 0): give it one.
    UIGraphicsBeginImageContextWithOptions({80, 80}, false, 1);
    // The image has to be taken while its context is still open. Nothing is drawn into it, so it
    // stays transparent and adds no colour of its own to the sampled pixels.
    auto well = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    button->setBackgroundImage_forState(well, UIControlStateNormal);
    button->setProgressColor(UIColor::blueColor());
    button->setEmptyProgressColor(UIColor::redColor());
    // A quarter of the circle is 90 degrees: 10, 45 and 80 fall in the progress wedge, and 100,
    // 200 and 350 in the empty part.
    button->setProgress(0.25f);
    const CGPoint c{50, 49.5};
    for (double angle : {10.0, 45.0, 80.0}) EXPECT_TRUE(isBlue(pixelAt(f, c, angle, 25))) << angle;
    for (double angle : {100.0, 200.0, 350.0}) EXPECT_TRUE(isRed(pixelAt(f, c, angle, 25))) << angle;
    // A full turn must recolour the very angles that were red a moment ago.
    button->setProgress(1);
    for (double angle : {100.0, 200.0, 350.0}) EXPECT_TRUE(isBlue(pixelAt(f, c, angle, 25))) << angle;
    button->setSelected(true);
    button->setProgress(0.5f);
    EXPECT_TRUE(isBlue(pixelAt(f, c, 90, 25))) << "selected without a selected colour: the progress colour";
    // The fitting width is that of the 80 point well image, not of the 100 point bounds.
    EXPECT_EQ(button->sizeThatFits(CGSizeZero).width, 80);
}

TEST(QVPieProgressViewTest, WedgesByDirectionAndFill) {
    ViewFixture f({100, 100});
    const struct {
        bool fills;
        int direction;
        double filledAngle, emptyAngle;
    } cases[] = {{true, 0, 45, 135}, {true, 1, 315, 45}, {false, 0, 180, 45}, {false, 1, 180, 315}};
    for (const auto& c : cases) {
        auto pie = std::make_shared<QVPieProgressView>(CGRectMake(0, 0, 100, 100));
        pie->setTintColor(UIColor::blueColor());
        pie->setFills(c.fills);
        pie->setDirection(c.direction);
        pie->setProgress(0.25f);
        f.window->addSubview(pie);
        EXPECT_TRUE(isBlue(pixelAt(f, {50, 50}, c.filledAngle, 30))) << c.fills << " " << c.direction;
        EXPECT_FALSE(isBlue(pixelAt(f, {50, 50}, c.emptyAngle, 30))) << c.fills << " " << c.direction;
        // Each pie leaves the window before the next one arrives, or its wedge could show through
        // where the next one is empty.
        pie->removeFromSuperview();
    }
    // The remainder of a full pie is nothing, of an empty pie the whole circle.
    auto pie = std::make_shared<QVPieProgressView>(CGRectMake(0, 0, 100, 100));
    pie->setTintColor(UIColor::blueColor());
    pie->setFills(false);
    f.window->addSubview(pie);
    EXPECT_TRUE(isBlue(pixelAt(f, {50, 50}, 200, 30)));
    pie->setProgress(1);
    EXPECT_FALSE(isBlue(pixelAt(f, {50, 50}, 200, 30)));
}

TEST(QVPieProgressViewTest, AnimatedChangesLastAsLongAsTheProgressMoves) {
    ViewFixture f({100, 100});
    auto pie = std::make_shared<QVPieProgressView>(CGRectMake(0, 0, 100, 100));
    f.window->addSubview(pie);
    pie->setProgress(0.2f);
    pie->setProgress_animated(0.7f, true);
    auto animation = pie->fill()->animationForKey("path");
    ASSERT_NE(animation, nullptr);
    // The duration is the distance moved, in seconds: 0.7 - 0.2 = 0.5. The tolerance absorbs the
    // float rounding of the two progress values.
    EXPECT_NEAR(animation->duration(), 0.5, 1e-6);
    // Stepping 0.6 seconds passes the end at 0.5, after which the layer must have dropped the
    // animation.
    CAMediaClock::step(0.6);
    EXPECT_EQ(pie->fill()->animationForKey("path"), nullptr);
}

}  // namespace
