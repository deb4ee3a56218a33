/*
 * Checks the changes between active, inactive and background, and the work that hangs on them:
 * background tasks, background fetch and the watch for a new local day. Tests move the application
 * with simulateStateChange or with single steps, then compare the shared event list, which they
 * clear first to drop the launch events. Time is simulated: advance() drives timers and
 * countdowns, while now_ is the wall clock and is set separately. Only the day check needs both.
 */
#include <gtest/gtest.h>

#include "ApplicationTestSupport.h"
#include "Foundation/NSCalendar.h"
#include "Foundation/NSDateComponents.h"
#include "Foundation/NSTimeZone.h"

using Events = std::vector<std::string>;

TEST_F(ApplicationTest, StateChangesCallTheDelegateThenPostInThePlatformOrder) {
    struct Case {
        UIApplicationState from;
        UIApplicationState to;
        Events expected;
    };
    // A change between active and background passes through inactive and so yields two pairs of
    // events. The number shows when the state switches: a "will" call still sees the old state and
    // a "did" call the new one, so willResignActive reports 0 and didEnterBackground reports 2. A
    // change to the current state yields nothing.
    const std::vector<Case> cases = {
        {UIApplicationStateActive, UIApplicationStateBackground,
         {"willResignActive state=0", UIApplicationWillResignActiveNotification, "didEnterBackground state=2",
          UIApplicationDidEnterBackgroundNotification}},
        {UIApplicationStateBackground, UIApplicationStateActive,
         {"willEnterForeground state=2", UIApplicationWillEnterForegroundNotification, "didBecomeActive state=0",
          UIApplicationDidBecomeActiveNotification}},
        {UIApplicationStateActive, UIApplicationStateInactive,
         {"willResignActive state=0", UIApplicationWillResignActiveNotification}},
        {UIApplicationStateInactive, UIApplicationStateActive,
         {"didBecomeActive state=0", UIApplicationDidBecomeActiveNotification}},
        {UIApplicationStateInactive, UIApplicationStateBackground,
         {"didEnterBackground state=2", UIApplicationDidEnterBackgroundNotification}},
        {UIApplicationStateBackground, UIApplicationStateInactive,
         {"willEnterForeground state=2", UIApplicationWillEnterForegroundNotification}},
        {UIApplicationStateActive, UIApplicationStateActive, {}},
    };
    launch();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
        // Brings the one shared application to the starting state, whatever the previous case
        // left. The events this causes are cleared before the change under test.
        app()->simulateStateChange(c.from);
        applicationEvents().clear();
        app()->simulateStateChange(c.to);
        EXPECT_EQ(applicationEvents(), c.expected);
        EXPECT_EQ(app()->applicationState(), c.to);
    }
}

TEST_F(ApplicationTest, SingleStepsRefuseTransitionsFromTheWrongState) {
    launch();
    applicationEvents().clear();
    // The application is active after launch, so it can neither become active again nor enter the
    // foreground, and it must resign before it may enter the background.
    EXPECT_FALSE(app()->becomeActive());
    EXPECT_FALSE(app()->enterBackground());
    EXPECT_FALSE(app()->enterForeground());
    EXPECT_TRUE(applicationEvents().empty());
    EXPECT_TRUE(app()->resignActive());
    EXPECT_FALSE(app()->resignActive());
    EXPECT_TRUE(app()->enterBackground());
    // From the background the way back leads through enterForeground; the refused call leaves the
    // state as it was.
    EXPECT_FALSE(app()->becomeActive());
    EXPECT_EQ(app()->applicationState(), UIApplicationStateBackground);
}

TEST_F(ApplicationTest, MemoryWarningAndTimeChangeReachDelegateThenObservers) {
    launch();
    applicationEvents().clear();
    app()->simulateMemoryWarning();
    app()->simulateSignificantTimeChange();
    EXPECT_EQ(applicationEvents(),
              (Events{"didReceiveMemoryWarning state=0", UIApplicationDidReceiveMemoryWarningNotification,
                      "significantTimeChange state=0", UIApplicationSignificantTimeChangeNotification}));
}

TEST_F(ApplicationTest, BackgroundTimeCountsDownAndExpiresTheTasksStillRunning) {
    launch();
    EXPECT_EQ(app()->backgroundTimeRemaining(), UIApplication::UIApplicationBackgroundTimeRemainingUnlimited);

    int expiredFirst = 0, expiredSecond = 0;
    const auto first = app()->beginBackgroundTaskWithExpirationHandler([&] { ++expiredFirst; });
    // Declared apart from the call because the handler captures it by reference and needs the
    // finished identifier when it runs later.
    UIBackgroundTaskIdentifier second = UIBackgroundTaskInvalid;
    second = app()->beginBackgroundTaskWithName_expirationHandler("upload", [&] {
        ++expiredSecond;
        app()->endBackgroundTask(second);
    });
    EXPECT_NE(first, UIBackgroundTaskInvalid);
    EXPECT_NE(second, UIBackgroundTaskInvalid);
    EXPECT_NE(first, second);

    app()->simulateStateChange(UIApplicationStateBackground);
    // The allowance is 180 seconds and starts on entering the background, so 150 seconds later
    // about 30 are left.
    EXPECT_NEAR(app()->backgroundTimeRemaining(), 180, 1);
    advance(150);
    EXPECT_NEAR(app()->backgroundTimeRemaining(), 30, 1);
    app()->endBackgroundTask(first);
    app()->endBackgroundTask(first);  // twice: ignored
    // An unknown identifier is ignored as well, so only the second task is still counted.
    app()->endBackgroundTask(999999);
    EXPECT_EQ(app()->backgroundTaskCount(), 1u);

    // 150 + 31 = 181 seconds, one past the allowance. The remaining time stops at 0 instead of
    // going negative, and only the task still running has its handler called.
    advance(31);
    EXPECT_EQ(app()->backgroundTimeRemaining(), 0);
    EXPECT_EQ(expiredFirst, 0);
    EXPECT_EQ(expiredSecond, 1);
    EXPECT_EQ(app()->backgroundTaskCount(), 0u);
    // An expired task is not expired again, however long the background stay lasts.
    advance(600);
    EXPECT_EQ(expiredSecond, 1);
}

TEST_F(ApplicationTest, ReturningToTheForegroundBeforeTheEndExpiresNothing) {
    launch();
    int expired = 0;
    const auto task = app()->beginBackgroundTaskWithExpirationHandler([&] { ++expired; });
    app()->simulateStateChange(UIApplicationStateBackground);
    advance(100);
    app()->simulateStateChange(UIApplicationStateActive);
    // 100 seconds in the background and 200 in front make 300, so a countdown that kept running
    // would have passed 180 and expired the task.
    advance(200);
    EXPECT_EQ(expired, 0);
    // A second stay in the background gets the whole allowance again.
    app()->simulateStateChange(UIApplicationStateBackground);
    EXPECT_NEAR(app()->backgroundTimeRemaining(), 180, 1);
    advance(181);
    EXPECT_EQ(expired, 1);
    // The handler above only counts, so the test ends the task itself.
    app()->endBackgroundTask(task);
}

TEST_F(ApplicationTest, BackgroundFetchRunsOnTheIntervalOnlyInTheBackground) {
    launch();
    EXPECT_EQ(app()->minimumBackgroundFetchInterval(), UIApplicationBackgroundFetchIntervalNever);
    app()->setMinimumBackgroundFetchInterval(21600);
    // A whole interval passes while active, and none of it counts towards the first background
    // fetch.
    advance(21600);
    EXPECT_EQ(delegate()->fetchCount, 0);  // active: no fetch

    app()->simulateStateChange(UIApplicationStateBackground);
    // The interval runs from entering the background: nothing at 21599 seconds, a fetch at 21600.
    advance(21599);
    EXPECT_EQ(delegate()->fetchCount, 0);
    advance(1);
    EXPECT_EQ(delegate()->fetchCount, 1);
    delegate()->fetchAnswer = UIBackgroundFetchResultNoData;
    advance(21600);
    EXPECT_EQ(delegate()->fetchCount, 2);
    EXPECT_EQ(app()->backgroundFetchResults(),
              (std::vector<UIBackgroundFetchResult>{UIBackgroundFetchResultNewData, UIBackgroundFetchResultNoData}));

    app()->simulateStateChange(UIApplicationStateActive);
    advance(43200);
    EXPECT_EQ(delegate()->fetchCount, 2);

    app()->simulateStateChange(UIApplicationStateBackground);
    // Set while already in the background, so it must also stop a schedule that entering the
    // background may have started.
    app()->setMinimumBackgroundFetchInterval(UIApplicationBackgroundFetchIntervalNever);
    advance(43200);
    EXPECT_EQ(delegate()->fetchCount, 2);
}

TEST_F(ApplicationTest, OnDemandFetchRecordsTheFirstResultOnlyFromAnyThread) {
    launch();
    // Without an answer the delegate keeps the completion handler in pendingFetch, which lets the
    // test choose when and from where to call it.
    delegate()->fetchAnswer.reset();
    int completions = 0;
    UIBackgroundFetchResult seen = UIBackgroundFetchResultNewData;
    app()->performBackgroundFetch([&](UIBackgroundFetchResult result) {
        ++completions;
        seen = result;
    });
    ASSERT_TRUE(delegate()->pendingFetch);
    EXPECT_TRUE(app()->backgroundFetchResults().empty());

    auto handler = delegate()->pendingFetch;
    std::vector<std::thread> threads;
    // The four threads all report the same result, so the outcome does not depend on which is
    // first. Each holds its own copy of the handler.
    for (int i = 0; i < 4; ++i) threads.emplace_back([handler] { handler(UIBackgroundFetchResultFailed); });
    // The counter and the result are plain variables, so the threads are joined before either is
    // read.
    for (auto& t : threads) t.join();
    // A late, different result must change neither the value seen nor the recorded list.
    handler(UIBackgroundFetchResultNewData);

    EXPECT_EQ(completions, 1);
    EXPECT_EQ(seen, UIBackgroundFetchResultFailed);
    EXPECT_EQ(app()->backgroundFetchResults(), std::vector<UIBackgroundFetchResult>{UIBackgroundFetchResultFailed});
}

TEST_F(ApplicationTest, AFetchWithoutADelegateHasNoData) {
    UIApplication::setSharedApplication(nullptr);
    std::optional<UIBackgroundFetchResult> seen;
    // The completion runs before this call returns, as the result is read straight after it. The
    // optional starts empty, so a completion that never ran would fail the check.
    app()->performBackgroundFetch([&](UIBackgroundFetchResult result) { seen = result; });
    EXPECT_EQ(seen, UIBackgroundFetchResultNoData);
}

TEST_F(ApplicationTest, TheLocalDayChangingIsASignificantTimeChangeOnce) {
    // Set before any date is built, since the calendar turns day and hour into a moment using the
    // default zone, and the test must not depend on the machine's own.
    NSTimeZone::setDefaultTimeZone(NSTimeZone::timeZoneWithName("Asia/Tokyo"));
    auto at = [](int day, int hour, int minute, int second) {
        NSDateComponents c;
        c.setYear(2026);
        c.setMonth(5);
        c.setDay(day);
        c.setHour(hour);
        c.setMinute(minute);
        c.setSecond(second);
        return *NSCalendar::currentCalendar()->dateFromComponents(c);
    };
    const Events posted{"significantTimeChange state=0", UIApplicationSignificantTimeChangeNotification};
    // Set before launch, so the application starts its watch on the 8th with 30 seconds to go
    // until midnight.
    now_ = at(8, 23, 59, 30);
    launch();
    applicationEvents().clear();

    // Either clock alone is not midnight: the wall clock without the timer, the timer on the same day.
    now_ = at(9, 0, 0, 10);
    drainMainLoop();
    EXPECT_TRUE(applicationEvents().empty());
    now_ = at(8, 23, 59, 30);
    // advance() does not move now_, so the timer comes due while the wall clock still reads
    // 23:59:30 on the 8th.
    advance(30);
    EXPECT_TRUE(applicationEvents().empty());

    // Both past midnight: told once, however long the loop then runs on the same day.
    now_ = at(9, 0, 0, 5);
    advance(30);
    EXPECT_EQ(applicationEvents(), posted);
    applicationEvents().clear();
    advance(UIApplication::kDayCheckInterval);
    EXPECT_TRUE(applicationEvents().empty());

    // The watch goes on: the next midnight, and a time zone whose day is another one.
    now_ = at(10, 0, 0, 1);
    advance(UIApplication::kDayCheckInterval);
    EXPECT_EQ(applicationEvents(), posted);
    applicationEvents().clear();
    // 00:00:01 on the 10th in Tokyo is 08:00:01 on the 9th in Los Angeles. The day goes backwards,
    // and that counts as a change too.
    NSTimeZone::setDefaultTimeZone(NSTimeZone::timeZoneWithName("America/Los_Angeles"));  // still the 9th there
    advance(UIApplication::kDayCheckInterval);
    EXPECT_EQ(applicationEvents(), posted);

    // A change already reported by hand is not reported again by the timer.
    applicationEvents().clear();
    now_ = NSDate(now_.timeIntervalSinceReferenceDate() + 86400);
    // Reporting by hand also notes the new day, so the timer finds nothing to tell and the list
    // holds one pair of events, not two.
    app()->simulateSignificantTimeChange();
    advance(UIApplication::kDayCheckInterval);
    EXPECT_EQ(applicationEvents(), posted);

    // An application that is gone watches nothing.
    UIApplicationMainFinish();
    applicationEvents().clear();
    now_ = NSDate(now_.timeIntervalSinceReferenceDate() + 86400);
    // The wall clock is a day further on, so a timer that outlived the application would report
    // here.
    advance(UIApplication::kDayCheckInterval);
    EXPECT_TRUE(applicationEvents().empty());
    // The default zone is shared by the whole process, so the override is dropped for later tests.
    NSTimeZone::setDefaultTimeZone(nullptr);
}
