/*
 * Drives the application's background state by hand and checks how much background time the
 * utility hands out. The results are the time left minus a ten-second reserve, never below one,
 * and the out-of-time answer once ten seconds or fewer remain.
 */
#include <gtest/gtest.h>

#include "BackgroundUtil.h"
#include "UIKit/UIApplication.h"

namespace {

TEST(BackgroundUtil, KeepsTenSecondsBackAndGivesAtLeastOne) {
    auto application = std::make_shared<UIApplication>();
    UIApplication::setSharedApplication(application);
    // In the foreground neither limit applies.
    EXPECT_FALSE(BackgroundUtil::isBackgroundTimeLimited());
    EXPECT_FALSE(BackgroundUtil::isOutOfBackgroundTime());

    struct Case {
        double left;
        bool out;
        double limited;
    };
    // The time left runs on while the test does: allow a little.
    const Case cases[] = {{40, false, 30}, {30, false, 20}, {11, false, 1}, {10, true, 1}, {5, true, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.left);
        application->setBackgroundTimeAllowance(c.left);
        // The allowance is set before this change; 40 left gives 40 - 10 = 30.
        application->simulateStateChange(UIApplicationStateBackground);
        EXPECT_TRUE(BackgroundUtil::isBackgroundTimeLimited());
        EXPECT_EQ(BackgroundUtil::isOutOfBackgroundTime(), c.out);
        EXPECT_NEAR(BackgroundUtil::limitedBackgroundTimeRemaining(), c.limited, 0.5);
        application->simulateStateChange(UIApplicationStateActive);
    }
    UIApplication::setSharedApplication(nullptr);
}

}  // namespace
