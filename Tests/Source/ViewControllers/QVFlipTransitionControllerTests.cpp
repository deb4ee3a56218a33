/*
 * Tests a controller that flips a small card image open into a larger framed view controller and
 * flips it back. The first test checks the frame arithmetic on a bare controller. The others build
 * a fixture with a window, a card, a content controller and a recording delegate, then call the
 * controller and move a simulated media clock forward. The clock has to be stepped by hand,
 * because the half-way and finished reports arrive only as animation time passes.
 */
#include <gtest/gtest.h>

#include "Platform/UIKit/ViewTestSupport.h"
#include "UIKit/UIGraphics.h"
#include "UIKit/UITouchSynthesizer.h"
#include "ViewControllers/QVFlipTransitionController.h"

namespace {

// The margins differ by side: 26 on the left and at the top, 36 on the right, 12 at the bottom. A
// frame that breaks one is shifted, not shrunk, so the width stays 200 in each case.
TEST(QVFlipTransitionControllerTest, OpenedFramesKeepTheirMarginsInTheContainer) {
    QVFlipTransitionController controller;
    UIView container(CGRectMake(0, 0, 768, 1024));
    const struct {
        CGRect end;
        CGPoint placed;
    } cases[] = {
        {CGRectMake(700, 500, 200, 200), {532, 500}},  // past the right margin: 768 - 36 - 200
        {CGRectMake(10, 500, 200, 200), {26, 500}},    // inside the left margin
        {CGRectMake(100, 5, 200, 200), {100, 26}},     // near the top: tested at 12, placed at 26
        {CGRectMake(100, 20, 200, 200), {100, 20}},    // clear of the top
        {CGRectMake(100, 820, 200, 200), {100, 812}},  // bottom at 1020: 1024 - 12 - 200
        {CGRectMake(600, 900, 200, 200), {532, 812}},  // both ways
    };
    for (const auto& k : cases) {
        const CGRect r = controller.modifyRect_inView(k.end, &container);
        EXPECT_EQ(r.origin.x, k.placed.x) << k.end.origin.x << "," << k.end.origin.y;
        EXPECT_EQ(r.origin.y, k.placed.y) << k.end.origin.x << "," << k.end.origin.y;
        EXPECT_EQ(r.size.width, 200);
    }
}

// Turns the four callbacks into one ordered list, so that a missing, repeated or misplaced report
// shows up as a plain vector mismatch.
struct Reports : QVFlipTransitionDelegate {
    std::vector<std::string> heard;
    void flipTransitionDidReachHalfOpen(QVFlipTransitionController*) override { heard.push_back("halfOpen"); }
    void flipTransitionDidOpen(QVFlipTransitionController*) override { heard.push_back("open"); }
    void flipTransitionDidReachHalfClosed(QVFlipTransitionController*) override { heard.push_back("halfClosed"); }
    void flipTransitionDidClose(QVFlipTransitionController*) override { heard.push_back("closed"); }
};

// Draws an opaque 20 by 30 orange image at scale 1, the same size as the card frame the fixture
// sets. The image has to be taken before the context ends, because there is no current context to
// read from afterwards.
UIImageRef swatch() {
    UIGraphicsBeginImageContextWithOptions({20, 30}, true, 1);
    UIColor::orangeColor()->setFill();
    UIRectFill(CGRectMake(0, 0, 20, 30));
    UIImageRef image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    return image;
}

// The window fixture is declared first, so it is built before the controllers and destroyed after
// them.
struct FlipFixture {
    ViewFixture f{{400, 300}};
    QVFlipTransitionControllerRef flip = std::make_shared<QVFlipTransitionController>();
    UIViewControllerRef details = std::make_shared<UIViewController>();
    std::shared_ptr<Reports> reports = std::make_shared<Reports>();

    FlipFixture() {
        flip->setStartImage(swatch());
        flip->setStartFrame(CGRectMake(20, 20, 20, 30));
        // With y at 5 this frame breaks the top margin on purpose, so opening has to move it down
        // to 26.
        flip->setEndFrame(CGRectMake(100, 5, 200, 150));
        flip->setEndViewController(details);
        flip->setDuration(0.4f);
        flip->setDelegate(reports);
    }
};

TEST(QVFlipTransitionControllerTest, OpeningAndClosingReportAndMoveTheControllerInAndOut) {
    for (bool byTouch : {false, true}) {
        FlipFixture x;
        x.flip->openInView(x.f.window.get());
        // Taken while open, so that the same view can still be checked for removal after the flip
        // has closed.
        auto control = x.flip->flipView();
        EXPECT_EQ(control->superview(), x.f.window.get());
        EXPECT_TRUE(x.flip->isOpen());
        EXPECT_EQ(x.details->parentViewController(), x.flip);
        expectFrameNear(control->toFrame(), CGRectMake(100, 26, 200, 150), "moved below the top margin");
        // Each half is a separate animation that starts when the one before it stops.
        CAMediaClock::step(0.25);
        // The two steps add up to 0.55 s, which is more than the 0.4 s duration set in the
        // fixture.
        CAMediaClock::step(0.3);
        EXPECT_EQ(x.reports->heard, (std::vector<std::string>{"halfOpen", "open"}));

        if (byTouch) {
            // The point (200, 100) lies inside the opened frame, which spans x 100 to 300 and y 26
            // to 176. The path by touch has to end in the same reports and the same state as a
            // call to close().
            UITouchSynthesizer(x.f.window).tap(CGPointMake(200, 100));
        } else {
            x.flip->close();
            EXPECT_EQ(x.details->parentViewController(), nullptr) << "the opened controller leaves at once";
            EXPECT_FALSE(x.flip->isOpen());
        }
        // Each half is a separate animation that starts when the one before it stops.
        CAMediaClock::step(0.25);
        CAMediaClock::step(0.3);
        EXPECT_EQ(x.reports->heard, (std::vector<std::string>{"halfOpen", "open", "halfClosed", "closed"})) << byTouch;
        EXPECT_EQ(control->superview(), nullptr);
        EXPECT_FALSE(x.flip->isOpen()) << byTouch;
        EXPECT_EQ(x.details->parentViewController(), nullptr) << byTouch;
    }
}

TEST(QVFlipTransitionControllerTest, RotationRecentresOnlyWhenAsked) {
    // The same three rotation calls run with the setting off and on. When it is off, the centre
    // has to stay exactly where it was before them.
    for (bool keep : {false, true}) {
        FlipFixture x;
        x.flip->setKeepCenteredOnRotation(keep);
        auto silent = std::make_shared<QVFlipTransitionDelegate>();  // implements nothing
        x.flip->setDelegate(silent);
        x.flip->openInView(x.f.window.get());
        CAMediaClock::step(0.5);
        auto root = x.flip->flipView()->rootView();
        const CGPoint before = root->center();
        // UIKit's order for a rotation: will rotate, will animate, did rotate. The window keeps
        // its 400 by 300 size throughout, so its middle, and the recentred position, is (200,
        // 150).
        x.flip->willRotateToInterfaceOrientation_duration(UIInterfaceOrientationLandscapeLeft, 0);
        x.flip->willAnimateRotationToInterfaceOrientation_duration(UIInterfaceOrientationLandscapeLeft, 0);
        x.flip->didRotateFromInterfaceOrientation(UIInterfaceOrientationPortrait);
        const CGPoint expected = keep ? CGPointMake(200, 150) : before;
        EXPECT_EQ(root->center().x, expected.x) << keep;
        EXPECT_EQ(root->center().y, expected.y) << keep;
    }
}

TEST(QVFlipTransitionControllerTest, MovingTheCardMovesTheOpenedFrameWithIt) {
    FlipFixture x;
    x.flip->openInView(x.f.window.get());
    // The moved card has its centre at (310, 265). A 200 by 150 frame around that point starts at
    // (310 - 100, 265 - 75) = (210, 190), which is too far right and too low for the window.
    x.flip->updateStartFrame(CGRectMake(300, 250, 20, 30));
    auto control = x.flip->flipView();
    expectFrameNear(control->fromFrame(), CGRectMake(300, 250, 20, 30), "the card");
    // Centred on the card (210, 190) and pulled inside the margins: 400 - 36 - 200, 300 - 12 - 150.
    expectFrameNear(control->toFrame(), CGRectMake(164, 138, 200, 150), "the opened frame");
    expectFrameNear(x.flip->startFrame(), CGRectMake(20, 20, 20, 30), "startFrame itself stays");
}

} // namespace
