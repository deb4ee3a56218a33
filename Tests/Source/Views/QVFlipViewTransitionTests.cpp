/*
 * Steps a card flip through its halves on a clock moved by hand, and checks what is reported, what
 * is on screen and how a half-turned card is drawn. A Flip puts a ready transition in the
 * fixture's window, with a Recorder as its delegate that turns the callbacks into an ordered list
 * of strings. A test then calls flipOpen, steps the media clock and reads the list, the layer or
 * the pixels. The duration is one second, so the midpoint falls at 0.5.
 */
#include <gtest/gtest.h>

#include "Platform/UIKit/ViewTestSupport.h"
#include "Source/Views/UIKitTestImages.h"
#include "UIKit/UITouchSynthesizer.h"
#include "UIKit/UIViewController.h"
#include "Views/QVFlipViewTransition.h"

namespace {

class Recorder : public QVFlipViewTransitionDelegate {
public:
    void flipViewOpenTransitionMidpoint(QVFlipViewTransition*) override { steps.push_back("open-mid"); }
    void flipViewOpenTransitionFinished(QVFlipViewTransition*) override { steps.push_back("open-end"); }
    void flipViewClosedTransitionMidpoint(QVFlipViewTransition*) override { steps.push_back("close-mid"); }
    void flipViewClosedTransitionFinished(QVFlipViewTransition*) override { steps.push_back("close-end"); }
    std::vector<std::string> steps;
};

// Member initialisers run before the constructor body, so detail and recorder already exist when
// the body uses them. Holding them here keeps the delegate alive as long as the Flip.
struct Flip {
    explicit Flip(ViewFixture& f, bool noShadow = false) {
        detail->view()->setBackgroundColor(UIColor::whiteColor());
        flip = std::make_shared<QVFlipViewTransition>(CGRectMake(20, 20, 40, 60));
        f.window->addSubview(flip);
        flip->setStartView(std::make_shared<UIImageView>(solidImage({40, 60}, UIColor::redColor())));
        flip->setToFrame(CGRectMake(10, 10, 180, 180));
        flip->setEndViewController(detail);
        flip->setTransitionDuration(1);
        flip->setNoShadow(noShadow);
        flip->setDelegate(recorder);
    }
    std::shared_ptr<UIViewController> detail = std::make_shared<UIViewController>();
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
    std::shared_ptr<QVFlipViewTransition> flip;
};

TEST(QVFlipViewTransitionTest, OpensAndClosesInHalvesOnTheMediaClock) {
    ViewFixture f({200, 200});
    Flip t(f);
    t.flip->flipOpen();
    // 0.45 stops short of the midpoint, the next step reaches 0.55, and the one after that 1.05,
    // just past the end.
    CAMediaClock::stepInFrames(0.45);
    EXPECT_TRUE(t.recorder->steps.empty());
    CAMediaClock::stepInFrames(0.1);
    EXPECT_EQ(t.recorder->steps, std::vector<std::string>{"open-mid"});
    EXPECT_EQ(t.detail->view()->superview(), nullptr);
    CAMediaClock::stepInFrames(0.5);
    EXPECT_EQ(t.recorder->steps, (std::vector<std::string>{"open-mid", "open-end"}));
    EXPECT_EQ(t.detail->view()->superview(), t.flip->rootView().get()) << "the live view takes the card's place";
    expectFrameNear(t.flip->rootView()->frame(), CGRectMake(10, 10, 180, 180), "open root");

    // A touch down anywhere closes it, once.
    UITouchSynthesizer touch(f.window);
    touch.tap(CGPointMake(100, 100));
    // The card is already closing when this tap lands; a restarted close would add entries to the
    // list below.
    touch.tap(CGPointMake(100, 100));
    // The live view is gone as soon as the tap is handled, before the clock moves.
    EXPECT_EQ(t.detail->view()->superview(), nullptr);
    CAMediaClock::stepInFrames(0.55);
    CAMediaClock::stepInFrames(0.5);
    EXPECT_EQ(t.recorder->steps, (std::vector<std::string>{"open-mid", "open-end", "close-mid", "close-end"}));
    expectFrameNear(t.flip->rootView()->frame(), CGRectMake(20, 20, 40, 60), "closed root");
}

TEST(QVFlipViewTransitionTest, ShadowAndBackgroundOnlyWhenAsked) {
    ViewFixture f({200, 200});
    Flip plain(f, true);
    plain.flip->flipOpen();
    EXPECT_EQ(plain.flip->layer()->animationForKey("shadowOpacity"), nullptr);
    plain.flip->updateShadowPath();
    EXPECT_EQ(plain.flip->layer()->shadowPath(), nullptr);
    CAMediaClock::stepInFrames(1.1);
    EXPECT_EQ(plain.flip->backgroundColor()->alpha(), 0) << "no background colour: clear throughout";
    Flip shadowed(f);
    shadowed.flip->setBackgroundViewColor(UIColor::blackColor());
    shadowed.flip->flipOpen();
    EXPECT_NE(shadowed.flip->layer()->animationForKey("shadowOpacity"), nullptr);
    CAMediaClock::stepInFrames(2.1);
    EXPECT_EQ(shadowed.flip->backgroundColor()->alpha(), 1);
}

TEST(QVFlipViewTransitionTest, HalfTurnedCardIsDrawnInPerspective) {
    ViewFixture f({200, 200});
    Flip t(f, true);
    // Start and end are the same 160-point square, in place of the helper's 40 by 60 card, so a
    // narrower drawing can come only from the turn.
    t.flip->setFromFrame(CGRectMake(20, 20, 160, 160));
    t.flip->setStartView(std::make_shared<UIImageView>(solidImage({160, 160}, UIColor::redColor())));
    t.flip->setToFrame(CGRectMake(20, 20, 160, 160));
    t.flip->flipOpen();
    // A third of the way into the first half the card has turned partly away: the edge coming
    // towards the eye is taller than the one going away, and the card is narrower than flat.
    CAMediaClock::step(0.3);
    // Counts the red pixels in column x. White is high in both channels tested, so the second
    // condition keeps it out of the count.
    auto redRows = [&](int x) {
        int rows = 0;
        for (int y = 0; y < 200; ++y) rows += f.pixel(x, y)[1] > 200 && f.pixel(x, y)[2] < 80;
        return rows;
    };
    // The starting values are the wrong way round on purpose: with no red column, left stays 200
    // and right -1, and the assertion below fails.
    int left = 200, right = -1;
    for (int x = 0; x < 200; ++x)
        if (redRows(x) > 0) left = std::min(left, x), right = std::max(right, x);
    ASSERT_LT(left, right);
    // A flat card would cover columns 20 to 179, a difference of 159, and miss this limit.
    EXPECT_LT(right - left, 150) << "narrower than the flat card";
    EXPECT_NE(redRows(left + 1), redRows(right - 1)) << "one edge nearer than the other";
    // The running animations keep the flip view alive until they end: let them.
    CAMediaClock::stepInFrames(1);
}

}  // namespace
