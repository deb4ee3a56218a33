#include <gtest/gtest.h>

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
