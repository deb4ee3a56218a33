// Worker threads use the application object (background tasks, background time, local notifications,
// device settings) while the main thread moves it between states. Run under ThreadSanitizer in CI.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "Dispatch/MonotonicClock.h"
#include "Foundation/NSRunLoop.h"
#include "System/SystemLog.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UIDevice.h"
#include "UIKit/UILocalNotification.h"
#include "UIKit/UIScreen.h"

TEST(ApplicationStress, WorkersUseTheApplicationWhileItChangesState) {
    SystemLog::setSystemLogEnabled(false);
    // Drops the instance used by earlier tests, so the task count checked at the end covers this
    // test's tasks alone.
    UIApplication::setSharedApplication(nullptr);
    auto app = UIApplication::sharedApplication();
    constexpr int kThreads = 6;
    constexpr int kRounds = 300;
    std::atomic<bool> stop{false};
    std::atomic<int> tasksLeftOpen{0};

    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t) {
        workers.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                const auto task = app->beginBackgroundTaskWithExpirationHandler([] {});
                (void)app->backgroundTimeRemaining();
                (void)app->applicationState();
                auto n = std::make_shared<UILocalNotification>();
                n->setAlertBody("worker " + std::to_string(t) + " " + std::to_string(i));
                // An hour ahead, so none of them comes due while the test runs.
                n->setFireDate(NSDate::dateWithTimeIntervalSinceNow(3600));
                app->scheduleLocalNotification(n);
                // Rounds 0, 3, 6 and so on cancel their own notification, which leaves 200 of a
                // worker's 300 for the cancel at the end.
                if (i % 3 == 0) app->cancelLocalNotification(n);
                (void)app->scheduledLocalNotifications();
                (void)UIScreen::mainScreen()->bounds();
                (void)UIDevice::currentDevice()->userInterfaceIdiom();
                // Counts begins answered with the invalid identifier. A task that was begun but
                // not ended shows in backgroundTaskCount instead.
                if (task == UIBackgroundTaskInvalid) ++tasksLeftOpen;
                app->endBackgroundTask(task);
            }
        });
    }
    // The workers are joined on a thread of their own because the main thread has to go on
    // changing states until they finish. Stop is set before the wake-up, so a woken loop finds it
    // true.
    std::thread stopper([&] {
        for (auto& w : workers) w.join();
        stop = true;
        NSRunLoop::mainRunLoop()->wakeUp();
    });
    const UIApplicationState cycle[] = {UIApplicationStateBackground, UIApplicationStateActive,
                                        UIApplicationStateInactive};
    for (int i = 0; !stop.load(); ++i) {
        app->simulateStateChange(cycle[i % 3]);
        // A deadline of now keeps the turn from waiting for work, so the state changes follow one
        // another quickly.
        NSRunLoop::mainRunLoop()->runOnceBefore(MonotonicClock::now());
    }
    // Once the stopper has ended so have the workers, and the counts below are final.
    stopper.join();
    app->cancelAllLocalNotifications();
    EXPECT_EQ(tasksLeftOpen.load(), 0);
    EXPECT_EQ(app->backgroundTaskCount(), 0u);
    UIApplication::setSharedApplication(nullptr);
}
