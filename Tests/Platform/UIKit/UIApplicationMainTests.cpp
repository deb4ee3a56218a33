/*
 * Follows an application from launch to termination: making its classes by name, handing over
 * launch options, running the loop and returning an exit code. Delegate calls and notifications
 * land in one list, applicationEvents(), so comparing that list checks their order against each
 * other as well. Some tests launch through the fixture and carry on in the test body. Others call
 * UIApplicationMain, which returns only after termination, so the block that terminates has to be
 * queued before the call.
 */
#include <gtest/gtest.h>

#include "ApplicationTestSupport.h"
#include "Support/RunLoopTestSupport.h"

using Events = std::vector<std::string>;

TEST_F(ApplicationTest, MainMakesBothClassesByNameAndLaunchesInThePlatformOrder) {
    auto launching = std::make_shared<UILocalNotification>();
    launching->setAlertBody("opened from a banner");
    launch("TestApplication",
           Value::dictionary({{UIApplicationLaunchOptionsLocalNotificationKey, Value(launching)}}));

    EXPECT_NE(std::dynamic_pointer_cast<TestApplication>(app()), nullptr);
    EXPECT_EQ(app()->applicationState(), UIApplicationStateActive);
    // State 1 is inactive and 0 is active, so both launch calls come before activation. Where a
    // delegate call has a matching notification, the delegate hears first.
    EXPECT_EQ(applicationEvents(), (Events{"willFinishLaunching state=1",
                                           "didFinishLaunching state=1 notification=opened from a banner",
                                           UIApplicationDidFinishLaunchingNotification, "didBecomeActive state=0",
                                           UIApplicationDidBecomeActiveNotification}));
}

TEST_F(ApplicationTest, LaunchWithAURLHandsItToTheDelegateBeforeActivation) {
    auto url = NSURL::URLWithString("movies://detail/42");
    launch("UIApplication", Value::dictionary({{UIApplicationLaunchOptionsURLKey, Value(url)}}));
    // The URL arrives after the launch notification but still in state 1, so the delegate can act
    // on it before the application is active.
    EXPECT_EQ(applicationEvents(),
              (Events{"willFinishLaunching state=1", "didFinishLaunching state=1",
                      UIApplicationDidFinishLaunchingNotification, "openURL state=1 movies://detail/42",
                      "didBecomeActive state=0", UIApplicationDidBecomeActiveNotification}));
}

TEST_F(ApplicationTest, TheApplicationHoldsItsDelegateWeaklyAndMainKeepsItUntilTheEnd) {
    launch();
    // Held weakly, so that the test itself does not keep the delegate alive and spoil the expiry
    // check below.
    std::weak_ptr<UIApplicationDelegate> weakDelegate = app()->delegate();
    // A strong reference, needed because finishing replaces the shared application and the old one
    // is still inspected afterwards.
    auto application = app();
    applicationEvents().clear();

    UIApplicationMainFinish();
    EXPECT_EQ(applicationEvents(), (Events{"willTerminate state=0", UIApplicationWillTerminateNotification}));
    EXPECT_TRUE(weakDelegate.expired());
    EXPECT_EQ(application->delegate(), nullptr);
    // The shared application is a fresh one afterwards.
    EXPECT_NE(UIApplication::sharedApplication(), application);
}

TEST_F(ApplicationTest, SetUpRefusesClassesThatCannotBeMade) {
    struct Case {
        const char* principal;
        const char* delegate;
    };
    // In turn: an unknown principal, a delegate class given as the principal, an unknown delegate,
    // and a class that exists but is no delegate.
    for (const Case& c : {Case{"NoSuchApplication", "TestAppDelegate"}, Case{"TestAppDelegate", "TestAppDelegate"},
                          Case{"UIApplication", "NoSuchDelegate"}, Case{"UIApplication", "NSObject"}}) {
        SCOPED_TRACE(std::string(c.principal) + " / " + c.delegate);
        EXPECT_FALSE(UIApplicationMainSetUp(0, nullptr, c.principal, c.delegate));
        // Refusal comes before any launch call, so no delegate sees half a launch.
        EXPECT_TRUE(applicationEvents().empty());
    }
    // A failed set-up returns 1 without entering the loop; no block is queued here that could end
    // it.
    EXPECT_EQ(UIApplicationMain(0, nullptr, "NoSuchApplication", ""), 1);
}

TEST_F(ApplicationTest, MainRunsTheLoopUntilTerminatedThenTellsTheDelegate) {
    bool turned = false;
    // Queued blocks wait for the loop to run, which is why "loop turn" appears after the
    // activation events and not before the launch.
    NSRunLoop::mainRunLoop()->performBlock([&] {
        turned = true;
        applicationEvents().push_back("loop turn");
        // Terminating from a timer, as a host's quit command would.
        NSTimer::scheduledTimerWithTimeInterval_repeats_block(0.01, false, [](NSTimer&) {
            UIApplication::sharedApplication()->terminate();
        });
    });
    char program[] = "moviebrowser";
    char* argv[] = {program, nullptr};
    EXPECT_EQ(UIApplicationMain(1, argv, "", "TestAppDelegate"), 0);
    EXPECT_TRUE(turned);
    EXPECT_EQ(applicationEvents(),
              (Events{"willFinishLaunching state=1", "didFinishLaunching state=1",
                      UIApplicationDidFinishLaunchingNotification, "didBecomeActive state=0",
                      UIApplicationDidBecomeActiveNotification, "loop turn", "willTerminate state=0",
                      UIApplicationWillTerminateNotification}));
}

TEST_F(ApplicationTest, MainUsesTheLaunchOptionsSetBeforeIt) {
    auto launching = std::make_shared<UILocalNotification>();
    launching->setAlertBody("from the command line");
    // UIApplicationMain has no parameter for launch options, so they are stored beforehand and
    // picked up during the launch.
    UIApplicationMainSetLaunchOptions(
        Value::dictionary({{UIApplicationLaunchOptionsLocalNotificationKey, Value(launching)}}));
    NSRunLoop::mainRunLoop()->performBlock([] { UIApplication::sharedApplication()->terminate(); });
    EXPECT_EQ(UIApplicationMain(0, nullptr, "UIApplication", "TestAppDelegate"), 0);
    // Fatal, as it guards the index below. Entry 0 is willFinishLaunching and entry 1 is
    // didFinishLaunching, whose text carries the alert body.
    ASSERT_GE(applicationEvents().size(), 2u);
    EXPECT_EQ(applicationEvents()[1], "didFinishLaunching state=1 notification=from the command line");
}
