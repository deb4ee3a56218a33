#include <gtest/gtest.h>

#include "Dispatch/MonotonicClock.h"
#include "Foundation/NSRunLoop.h"
#include "Foundation/NSRunLoopActivity.h"
#include "QuartzCore/CALayer.h"
#include "QuartzCore/CAMediaClock.h"
#include "Support/RunLoopTestSupport.h"

TEST(CAMediaClock, FrozenStepsAndScheduledOrder) {
    CAMediaClock::setFrozen(true);
    const CFTimeInterval start = CACurrentMediaTime();
    std::vector<int> order;
    CAMediaClock::scheduleAfter(0.2, [&] { order.push_back(2); });
    CAMediaClock::scheduleAfter(0.1, [&] { order.push_back(1); });
    const uint64_t cancelled = CAMediaClock::scheduleAfter(0.15, [&] { order.push_back(99); });
    CAMediaClock::cancel(cancelled);
    EXPECT_EQ(CACurrentMediaTime(), start); // frozen
    CAMediaClock::step(0.05);
    EXPECT_TRUE(order.empty());
    CAMediaClock::step(0.2);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    EXPECT_NEAR(CACurrentMediaTime() - start, 0.25, 1e-9);
    EXPECT_FALSE(CAMediaClock::hasPendingWork());
    CAMediaClock::setFrozen(false);
    EXPECT_GE(CACurrentMediaTime(), start + 0.25); // thawing continues from the frozen time
}

TEST(CAMediaClock, MainRunLoopDrivesAnimationsInRealTime) {
    auto layer = CALayer::layer();
    auto fade = CABasicAnimation::animationWithKeyPath("opacity");
    fade->setFromValue(0.0);
    fade->setDuration(0.05);
    bool finished = false;
    fade->setDidStop([&](CAAnimation*, bool f) { finished = f; });
    layer->addAnimation_forKey(fade, "fade");
    ASSERT_TRUE(runMainLoopUntil([&] { return finished; }));
    EXPECT_FALSE(layer->hasAnimations());
    // Nothing waits on the clock any more, so its timer is gone.
    EXPECT_FALSE(CAMediaClock::hasPendingWork());
}

// With only scheduled callbacks waiting, the main loop wakes at the earliest one's time, not every
// frame; an endless step (a spinner's next spoke) is no pending work and its wake-up counts as none,
// so a host waiting for the loop to go quiet is not kept from it. The clock is moved, not waited on.
TEST(CAMediaClock, CallbacksWakeTheLoopAtTheirTimeAndEndlessStepsAreNoWork) {
    auto loop = NSRunLoop::mainRunLoop();
    const auto firings = [] { return NSRunLoopActivity::ofMainLoop().timerFirings; };
    struct Case {
        const char* what;
        bool endless;
    };
    for (const Case& c : {Case{"a callback", false}, Case{"an endless step", true}}) {
        SCOPED_TRACE(c.what);
        int calls = 0;
        const CFTimeInterval at = CAMediaClock::now() + 60;
        const uint64_t id = c.endless ? CAMediaClock::scheduleEndlessStepAt(at, [&] { ++calls; })
                                      : CAMediaClock::scheduleAt(at, [&] { ++calls; });
        EXPECT_EQ(CAMediaClock::hasPendingWork(), !c.endless);
        EXPECT_EQ(CAMediaClock::hasEndlessSteps(), c.endless);
        // A second of the minute: no frame's tick, no wake-up.
        uint64_t before = firings();
        MonotonicClock::advanceSeconds(1);
        loop->runOnceBefore(MonotonicClock::now());
        EXPECT_EQ(firings(), before) << "the clock ticked with nothing due";
        EXPECT_EQ(calls, 0);
        // Its time: one wake-up runs it, and a turn that ran only an endless step ran no work.
        MonotonicClock::advanceSeconds(60);
        before = firings();
        EXPECT_EQ(loop->runOnceBefore(MonotonicClock::now()), !c.endless);
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(firings(), before + 1);
        EXPECT_FALSE(CAMediaClock::hasPendingWork());
        EXPECT_FALSE(CAMediaClock::hasEndlessSteps());
        CAMediaClock::cancel(id);
    }
}
