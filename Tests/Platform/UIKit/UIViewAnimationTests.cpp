/*
 * Drives block-based and begin/commit view animations by stepping CAMediaClock by hand, so no test
 * waits for real time. Each test changes model values, then reads the layer's presentation
 * properties at chosen clock times, while callbacks append to a local list whose contents and
 * order are compared. The callbacks capture those locals by reference, so a completion must not
 * run after its test has returned.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ViewTestSupport.h"

TEST(UIViewAnimation, BlockValuesAtStartMiddleEndAndCompletion) {
    ViewFixture f;
    auto v = viewWith(CGRectMake(0, 0, 10, 10));
    f.window->addSubview(v);
    std::vector<std::string> log;
    UIView::animateWithDuration_delay_options_animations_completion(
        1, 0, UIViewAnimationOptionCurveLinear,
        [&] {
            v->setCenter(CGPointMake(105, 5));
            v->setAlpha(0);
        },
        [&](bool finished) { log.push_back(finished ? "done" : "interrupted"); });
    EXPECT_EQ(v->center(), CGPointMake(105, 5)); // the model moves at once
    // What is shown starts from the old centre: a 10 by 10 view at the origin is centred on (5,
    // 5).
    EXPECT_EQ(v->layer()->presentationProperties().position, CGPointMake(5, 5));
    CAMediaClock::step(0.5);
    // Halfway along a linear curve from 5 to 105: 5 + 0.5 * 100 = 55.
    EXPECT_NEAR(v->layer()->presentationProperties().position.x, 55, 1e-6);
    EXPECT_NEAR(v->layer()->presentationProperties().opacity, 0.5, 1e-9);
    EXPECT_TRUE(log.empty());
    // The clock reaches the full second, which reports a finished run and takes the animation off
    // the layer.
    CAMediaClock::step(0.5);
    EXPECT_EQ(log, std::vector<std::string>{"done"});
    EXPECT_FALSE(v->layer()->hasAnimations());
}

TEST(UIViewAnimation, DelayInterruptionAndEmptyBlocks) {
    ViewFixture f;
    auto v = viewWith(CGRectMake(0, 0, 10, 10));
    std::vector<std::string> log;
    UIView::animateWithDuration_delay_options_animations_completion(
        1, 0.5, UIViewAnimationOptionCurveLinear, [&] { v->setAlpha(0); },
        [&](bool finished) { log.push_back(finished ? "first done" : "first interrupted"); });
    // A quarter second in, within the half-second delay: the old opacity shows although the model
    // is already 0.
    CAMediaClock::step(0.25);
    EXPECT_DOUBLE_EQ(v->layer()->presentationProperties().opacity, 1); // still waiting
    // The clock is at 1.0; less the 0.5 delay, half of the one-second run is done.
    CAMediaClock::step(0.75);
    EXPECT_NEAR(v->layer()->presentationProperties().opacity, 0.5, 1e-9);
    // A new animation of the same property replaces the first, from where it is now.
    UIView::animateWithDuration_animations_completion(
        1, [&] { v->setAlpha(1); }, [&](bool finished) { log.push_back(finished ? "second done" : "second interrupted"); });
    // Still 0.5: starting from the first animation's model value would make the view jump to 0.
    EXPECT_NEAR(v->layer()->presentationProperties().opacity, 0.5, 1e-9);
    CAMediaClock::step(1);
    // Nothing animatable changed: the completion still runs, on the next tick.
    UIView::animateWithDuration_animations_completion(1, [] {}, [&](bool) { log.push_back("empty"); });
    // The two entries are the interrupted first animation and the finished second; the empty block
    // has not reported yet.
    EXPECT_EQ(log.size(), 2u);
    // A tick that adds no time is enough to deliver it.
    CAMediaClock::step(0);
    EXPECT_EQ(log, (std::vector<std::string>{"first interrupted", "second done", "empty"}));
    // Without animation the change is immediate.
    UIView::performWithoutAnimation([&] {
        UIView::animateWithDuration_animations(1, [&] { v->setAlpha(0.25); });
    });
    EXPECT_FALSE(v->layer()->hasAnimations());
}

TEST(UIViewAnimation, BeginCommitCallsDelegateBlocks) {
    ViewFixture f;
    auto v = viewWith(CGRectMake(0, 0, 10, 10));
    std::vector<std::string> log;
    // Serves as a unique address that the callbacks must hand back unchanged; its value is not
    // read.
    int context = 0;
    UIView::beginAnimations_context("slide", &context);
    // Duration, curve and callbacks are set before the frame changes, so they are in place when
    // that change is animated.
    UIView::setAnimationDuration(0.4);
    UIView::setAnimationCurve(UIViewAnimationCurveLinear);
    UIView::setAnimationWillStartSelector([&](const std::string& id, void* c) {
        log.push_back("will start " + id + (c == &context ? " ctx" : ""));
    });
    UIView::setAnimationDidStopSelector([&](const std::string& id, bool finished, void* c) {
        log.push_back("did stop " + id + (finished ? " finished" : "") + (c == &context ? " ctx" : ""));
    });
    v->setFrame(CGRectMake(40, 0, 10, 10));
    UIView::commitAnimations();
    // Half of 0.4 seconds: the centre goes from 5 to 45, so it is at 25.
    CAMediaClock::step(0.2);
    EXPECT_NEAR(v->layer()->presentationProperties().position.x, 25, 1e-6); // media time grows over the run; keep room for rounding
    EXPECT_EQ(log, std::vector<std::string>{"will start slide ctx"});
    CAMediaClock::step(0.2);
    EXPECT_EQ(log, (std::vector<std::string>{"will start slide ctx", "did stop slide finished ctx"}));
}

TEST(UIViewAnimation, CrossDissolveTransitionAndCompletionOrder) {
    ViewFixture f({10, 10});
    auto container = viewWith(CGRectMake(0, 0, 10, 10));
    auto red = viewWith(CGRectMake(0, 0, 10, 10), UIColor::redColor());
    auto blue = viewWith(CGRectMake(0, 0, 10, 10), UIColor::blueColor());
    container->addSubview(red);
    f.window->addSubview(container);
    f.window->renderIfNeeded();
    std::vector<int> order;
    UIView::transitionFromView_toView_duration_options_completion(red, blue, 1, UIViewAnimationOptionTransitionCrossDissolve |
                                                                                    UIViewAnimationOptionCurveLinear,
                                                                  [&](bool) { order.push_back(1); });
    UIView::animateWithDuration_animations_completion(0.5, [&] { blue->setAlpha(0.9); }, [&](bool) { order.push_back(2); });
    // The hierarchy is swapped at once, although red still shows in the picture until the dissolve
    // ends.
    EXPECT_EQ(red->superview(), nullptr);
    EXPECT_EQ(blue->superview(), container.get());
    CAMediaClock::step(0.5);
    // Components come as alpha, red, green, blue, so index 1 is red and index 3 is blue.
    const auto mid = f.pixel(5, 5);
    EXPECT_GT(mid[1], 100); // half red...
    EXPECT_GT(mid[3], 100); // ...half blue
    // The clock is now at 1.1, past both ends at 0.5 and 1.
    CAMediaClock::step(0.6);
    EXPECT_EQ(order, (std::vector<int>{2, 1})); // the shorter animation ends first
    // White showing through blue adds equally to red and green, so any red left over would make
    // them differ.
    EXPECT_EQ(f.pixel(5, 5)[1], f.pixel(5, 5)[2]); // no red left: blue at 0.9 over white
}
