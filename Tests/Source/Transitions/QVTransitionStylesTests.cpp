/*
 * Plays the slide, fade, flip and box-turn transitions between two view controllers and checks
 * what is shown on the way and what is left at the end. start() queues a style and runs the main
 * loop until the transition has its view; from there the tests move the media clock by hand.
 * Values on the way are read from the presented layers or the keyframes, final ones mostly from
 * the views themselves. A transition has ended once the container has no current one. The last
 * test checks that copies keep their class and their own field.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "Transitions/QVCrossfadeTransition.h"
#include "Transitions/QVFadeInTransition.h"
#include "Transitions/QVFlipTransition.h"
#include "Transitions/QVSlideTransition.h"
#include "Transitions/QVStoreFlipTransition.h"
#include "Source/ViewControllers/TransitionTestSupport.h"

namespace {

constexpr double kPi = std::numbers::pi;

// Counts start calls, so that the flip, made of two halves, can be shown to report a single start.
struct StartCounter : QVTransitionDelegate {
    int starts = 0;
    void transitionDidStart(QVTransition&) override { ++starts; }
};

// Queues `style` from a to b and runs the loop until it is prepared and its animation committed.
QVViewControllerTransitionRef start(ContainerFixture& c, const QVTransitionRef& style, bool reverse = false) {
    // The container hands back the transition that runs. The box test reads its faces from this
    // object and not from the style it passed in.
    auto running = c.parent->transitionFromViewController_toViewController_transition_reverse(c.a, c.b, style, reverse);
    // The view appears once preparation is done; stepping the clock before that would move no
    // animation.
    EXPECT_TRUE(runMainLoopUntil([&] { return running->view() != nullptr; }));
    return running;
}

bool ended(ContainerFixture& c) { return c.parent->currentTransition() == nullptr; }

TEST(QVSlideTransitionTest, EachTypeMovesBothViewsTheSameWay) {
    // The views are 100 by 100, so an offset of 100 is one full width or height. For type 0 the
    // incoming view goes from -100 to 0 and the outgoing one from 0 to 100, both moving 100 to the
    // right.
    const struct {
        int32_t type;
        bool reverse;
        CGPoint incomingStart, outgoingEnd;
    } cases[] = {
        {0, false, {-100, 0}, {100, 0}}, {0, true, {100, 0}, {-100, 0}},  // right; reversed left
        {1, false, {100, 0}, {-100, 0}}, {1, true, {-100, 0}, {100, 0}},  // left; reversed right, like type 0
        {2, false, {0, -100}, {0, 100}}, {2, true, {0, 100}, {0, -100}},  // down
        {3, false, {0, 100}, {0, -100}},                                   // up
        {7, false, {0, 0}, {0, 0}},                                        // the outgoing view only fades
    };
    for (const auto& k : cases) {
        ViewFixture f;
        ContainerFixture c(f.window.get());
        auto slide = std::make_shared<QVSlideTransition>();
        slide->setType(k.type);
        start(c, slide, k.reverse);
        const std::string what = std::to_string(k.type) + (k.reverse ? " reversed" : "");
        expectFrameNear(shownFrame(c.b->view().get()), CGRectMake(k.incomingStart.x, k.incomingStart.y, 100, 100), what + " start");
        // 0.15 s is about half-way. The second step brings the clock to 0.35 s, past the end.
        CAMediaClock::step(0.15);
        EXPECT_NEAR(shownAlpha(c.a->view().get()), 0.5, 0.2) << what;
        CAMediaClock::step(0.2);
        ASSERT_TRUE(ended(c)) << what;
        // The outgoing view stays at its displaced frame, while its alpha goes back to 1.
        expectFrameNear(c.a->view()->frame(), CGRectMake(k.outgoingEnd.x, k.outgoingEnd.y, 100, 100), what + " outgoing end");
        expectFrameNear(c.b->view()->frame(), CGRectMake(0, 0, 100, 100), what + " incoming end");
        EXPECT_EQ(c.a->view()->alpha(), 1) << what << ": the outgoing view can be shown again";
    }
}

TEST(QVFadeTransitionsTest, FadesMeetHalfWayAndLeaveTheOutgoingViewOpaque) {
    for (bool crossfade : {true, false}) {
        ViewFixture f;
        ContainerFixture c(f.window.get());
        QVTransitionRef style = crossfade ? QVTransitionRef(std::make_shared<QVCrossfadeTransition>())
                                          : QVTransitionRef(std::make_shared<QVFadeInTransition>());
        start(c, style);
        const char* what = crossfade ? "crossfade" : "fade-in";
        // Only the fade-in rasterizes the incoming layer, which is then blended as one bitmap
        // while its alpha changes. The flag must be off again at the end.
        EXPECT_EQ(c.b->view()->layer()->shouldRasterize(), !crossfade) << what;
        CAMediaClock::step(0.15);
        EXPECT_NEAR(shownAlpha(c.b->view().get()), 0.5, 0.15) << what;
        // In a crossfade both views are near 0.5 here; in a fade-in the outgoing view stays opaque
        // under the incoming one.
        EXPECT_NEAR(shownAlpha(c.a->view().get()), crossfade ? 0.5 : 1.0, 0.15) << what;
        CAMediaClock::step(0.2);
        ASSERT_TRUE(ended(c)) << what;
        EXPECT_EQ(c.a->view()->alpha(), 1) << what;
        EXPECT_EQ(c.b->view()->alpha(), 1) << what;
        EXPECT_FALSE(c.b->view()->layer()->shouldRasterize()) << what;
    }
}

// The turn about the vertical axis a layer shows now (from its presented transform).
double shownTurn(const UIView& view) {
    // The presented transform is needed because the model may already hold the final one. A turn
    // by t about the vertical axis has m11 = cos t and m13 = -sin t, so the arctangent gives t
    // back with its sign: for 45 degrees, 0.707 and -0.707 give pi / 4.
    const CATransform3D t = view.layer()->presentationProperties().transform;
    return std::atan2(-t.m13, t.m11);
}

TEST(QVFlipTransitionTest, TwoHalvesTurnEachViewAndLeaveBothFlat) {
    for (bool reverse : {false, true}) {
        ViewFixture f;
        ContainerFixture c(f.window.get());
        auto counter = std::make_shared<StartCounter>();
        auto flip = std::make_shared<QVFlipTransition>();
        flip->setDelegate(counter);
        auto running = start(c, flip, reverse);
        const double sign = reverse ? -1 : 1;
        const char* what = reverse ? "reversed" : "forwards";
        // Only one face is visible at a time, so the incoming view waits hidden through the first
        // half.
        EXPECT_TRUE(c.b->view()->isHidden()) << what;
        CAMediaClock::step(0.15);
        EXPECT_NEAR(shownTurn(*c.a->view()), sign * kPi / 4, 0.05) << what << ": the outgoing view half-way to edge-on";
        // At 0.31 s the first half is over: the views have swapped visibility at edge-on, and the
        // transition is still running.
        CAMediaClock::step(0.16);
        EXPECT_FALSE(ended(c)) << what << ": each half lasts the whole duration";
        EXPECT_FALSE(c.b->view()->isHidden()) << what;
        EXPECT_TRUE(c.a->view()->isHidden()) << what;
        // At 0.45 s the second half is about half-way. The incoming view started a quarter turn
        // away on the opposite side, so 45 degrees are left, with the sign reversed.
        CAMediaClock::step(0.14);
        EXPECT_NEAR(shownTurn(*c.b->view()), -sign * kPi / 4, 0.1) << what << ": the incoming view coming round";
        CAMediaClock::step(0.2);
        ASSERT_TRUE(ended(c)) << what;
        EXPECT_EQ(counter->starts, 1) << what << ": one start for both halves";
        // Both views must be usable afterwards: visible, without a leftover animation and facing
        // forwards.
        for (const auto& v : {c.a->view(), c.b->view()}) {
            EXPECT_FALSE(v->isHidden()) << what;
            EXPECT_FALSE(v->layer()->animationForKey("transform")) << what;
            EXPECT_NEAR(shownTurn(*v), 0, 1e-9) << what << ": never left mirrored";
        }
        EXPECT_TRUE(flip->allowsReverseTransition());
    }
}

TEST(QVStoreFlipTransitionTest, TheBoxTurnsHalfRoundAndSinksBackHalfWay) {
    for (int32_t side : {0, 1}) {
        // Width and height differ, so the depths below can be seen to follow the width, 200.
        ViewFixture f({200, 100});
        ContainerFixture c(f.window.get(), {200, 100});
        auto box = std::make_shared<QVStoreFlipTransition>();
        EXPECT_EQ(box->storedDuration(), 1.0);
        EXPECT_FALSE(box->useSnapshots());
        EXPECT_FALSE(box->supportsPresentationTransition());
        box->setFlipSide(side);
        auto running = std::dynamic_pointer_cast<QVStoreFlipTransition>(start(c, box));
        ASSERT_NE(running, nullptr);
        const double turn = side == 1 ? kPi : -kPi;
        const std::string what = "flipSide " + std::to_string(side);
        // The usual perspective term, -1 / distance, with the eye 850 points away.
        EXPECT_FLOAT_EQ(running->view()->layer()->sublayerTransform().m34, -1.0f / 850) << what;
        EXPECT_EQ(running->animations().size(), 8u) << what << ": four turns and four sinks";
        // The faces hold the live views; the back one starts turned away.
        ASSERT_NE(running->fromViewContainer(), nullptr);
        EXPECT_EQ(c.a->view()->superview(), running->fromViewContainer().get()) << what;
        EXPECT_EQ(c.b->view()->superview(), running->toViewContainer().get()) << what;
        CALayer* front = running->fromViewContainer()->layer().get();
        auto sink = std::dynamic_pointer_cast<CAKeyframeAnimation>(front->animationForKey("zPosition"));
        ASSERT_NE(sink, nullptr) << what;
        ASSERT_EQ(sink->values().size(), 3u);
        // The box is 0.2 * 200 = 40 deep and turns about its middle, so its front lies at -20.
        // Half-way it sinks by another 80, to -100, and then returns.
        const double z = -0.2 * 200 / 2;
        EXPECT_NEAR(CAValueNumber(sink->values()[0]), z, 1e-9);
        EXPECT_NEAR(CAValueNumber(sink->values()[1]), z - 0.4 * 200, 1e-9) << what << ": sinks back by 0.4 W";
        EXPECT_NEAR(CAValueNumber(sink->values()[2]), z, 1e-9);
        // The last keyframe equals the model's value, so nothing jumps when the animation is
        // removed.
        EXPECT_EQ(front->zPosition(), z) << "the model's depth does not move";
        const CATransform3D end = front->transform();
        // cos(pi) and cos(-pi) are both -1, so the end cannot tell the direction of the turn; the
        // middle keyframe, at plus or minus a quarter turn, can.
        EXPECT_NEAR(end.m11, -1, 1e-9) << what << ": half a turn";
        // Half-way the front face stands edge-on, turned the way flipSide says.
        auto spin = std::dynamic_pointer_cast<CAKeyframeAnimation>(front->animationForKey("transform"));
        ASSERT_NE(spin, nullptr) << what;
        ASSERT_EQ(spin->values().size(), 3u);
        const CATransform3D middle = std::get<CATransform3D>(spin->values()[1]);
        EXPECT_NEAR(std::atan2(-middle.m13, middle.m11), turn / 2, 1e-6) << what;
        EXPECT_EQ(spin->keyTimes(), (std::vector<double>{0, 0.5, 1}));
        const CATransform3D back = running->toViewContainer()->layer()->transform();
        EXPECT_NEAR(back.m11, 1, 1e-9) << what << ": the back face ends facing the viewer";
        ASSERT_NE(running->leftSide(), nullptr);
        EXPECT_EQ(running->leftSide()->bounds().size.width, 40) << "as deep as the box";
        // Just past the stored duration of 1.0.
        CAMediaClock::step(1.1);
        ASSERT_TRUE(ended(c)) << what;
        // The live views leave the faces: the incoming one goes to the container's view, the
        // outgoing one is detached, and the box parts are released.
        EXPECT_EQ(c.b->view()->superview(), c.parent->view().get()) << what;
        EXPECT_EQ(c.a->view()->superview(), nullptr) << what;
        EXPECT_EQ(running->leftSide(), nullptr);
        EXPECT_EQ(running->fromViewContainer(), nullptr);
    }
}

// A copy comes back as a general object, so the cast succeeds only if the copy kept its class.
// Crossfade and fade-in are checked for their class alone.
TEST(QVTransitionStylesTest, CopiesCarryEachStylesOwnField) {
    QVSlideTransition slide;
    slide.setType(3);
    EXPECT_EQ(std::dynamic_pointer_cast<QVSlideTransition>(slide.copyWithZone())->type(), 3);
    QVFlipTransition flip;
    flip.setClockwise(false);
    EXPECT_FALSE(std::dynamic_pointer_cast<QVFlipTransition>(flip.copyWithZone())->clockwise());
    QVStoreFlipTransition box;
    box.setFlipSide(1);
    EXPECT_EQ(std::dynamic_pointer_cast<QVStoreFlipTransition>(box.copyWithZone())->flipSide(), 1);
    EXPECT_NE(std::dynamic_pointer_cast<QVCrossfadeTransition>(QVCrossfadeTransition().copyWithZone()), nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<QVFadeInTransition>(QVFadeInTransition().copyWithZone()), nullptr);
}

} // namespace
