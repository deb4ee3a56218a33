/*
 * Puts a UIApplication into a known state for each test and collects what the delegate and the
 * notification observers see in one ordered list of strings. Both sources append to the same
 * function-local list, so a test can check how they interleave. SetUp replaces the shared
 * application, clears the list and installs the clock and the observers; launch then makes the
 * delegate by its registered name, and advance drives timers by hand. TearDown takes the
 * process-wide hooks out again before the next test.
 */
#include "ApplicationTestSupport.h"

#include "ObjC/ObjCClass.h"
#include "UIKit/UIUserNotificationSettings.h"

OBJC_REGISTER_CLASS(TestAppDelegate, NSObject);
OBJC_REGISTER_CLASS(TestApplication, UIApplication);

std::vector<std::string>& applicationEvents() {
    static std::vector<std::string> events;
    return events;
}

void TestAppDelegate::record(const std::string& operation, UIApplication& app, const std::string& detail) {
    // The state is read at the moment of the call, so a line shows the state the delegate saw and
    // not the final one.
    std::string line = operation + " state=" + std::to_string(static_cast<int>(app.applicationState()));
    if (!detail.empty()) line += " " + detail;
    applicationEvents().push_back(line);
}

bool TestAppDelegate::application_willFinishLaunchingWithOptions(UIApplication& app, const Value&) {
    record("willFinishLaunching", app);
    return true;
}

bool TestAppDelegate::application_didFinishLaunchingWithOptions(UIApplication& app, const Value& options) {
    // A launch without a local notification gives a null object here; the detail is then empty and
    // record adds nothing after the state.
    auto notification = options[UIApplicationLaunchOptionsLocalNotificationKey].asObject<UILocalNotification>();
    record("didFinishLaunching", app, notification ? "notification=" + notification->alertBody() : "");
    return true;
}

void TestAppDelegate::applicationDidBecomeActive(UIApplication& app) { record("didBecomeActive", app); }
void TestAppDelegate::applicationWillResignActive(UIApplication& app) { record("willResignActive", app); }
void TestAppDelegate::applicationDidEnterBackground(UIApplication& app) { record("didEnterBackground", app); }
void TestAppDelegate::applicationWillEnterForeground(UIApplication& app) { record("willEnterForeground", app); }
void TestAppDelegate::applicationWillTerminate(UIApplication& app) { record("willTerminate", app); }
void TestAppDelegate::applicationDidReceiveMemoryWarning(UIApplication& app) { record("didReceiveMemoryWarning", app); }
void TestAppDelegate::applicationSignificantTimeChange(UIApplication& app) { record("significantTimeChange", app); }

void TestAppDelegate::application_didReceiveLocalNotification(UIApplication& app,
                                                              const std::shared_ptr<UILocalNotification>& notification) {
    record("didReceiveLocalNotification", app, notification->alertBody());
    receivedNotifications.push_back(notification);
}

void TestAppDelegate::application_didRegisterUserNotificationSettings(
    UIApplication& app, const std::shared_ptr<UIUserNotificationSettings>& settings) {
    record("didRegisterUserNotificationSettings", app, std::to_string(settings->types()));
    registeredSettings = settings;
}

bool TestAppDelegate::application_openURL_options(UIApplication& app, const std::shared_ptr<NSURL>& url,
                                                  const Value&) {
    record("openURL", app, url->absoluteString());
    openedURLs.push_back(url->absoluteString());
    return true;
}

void TestAppDelegate::application_performFetchWithCompletionHandler(
    UIApplication& app, std::function<void(UIBackgroundFetchResult)> completionHandler) {
    record("performFetch", app);
    ++fetchCount;
    // With an answer set, the handler runs inside this call. Otherwise it is parked, replacing one
    // parked earlier, and the test calls it later.
    if (fetchAnswer) completionHandler(*fetchAnswer);
    else pendingFetch = std::move(completionHandler);
}

void ApplicationTest::SetUp() {
    // A new application: one another test made holds what it opened, its handlers and its state.
    UIApplication::setSharedApplication(nullptr);
    SystemLog::setSystemLogEnabled(false);
    applicationEvents().clear();
    // The lambda reads now_ on each call, so changing now_ moves the date at once. It captures the
    // fixture, which is why TearDown has to reset the clock.
    NSDate::setClock([this] { return now_.timeIntervalSinceReferenceDate(); });
    for (const char* name :
         {UIApplicationDidFinishLaunchingNotification, UIApplicationDidBecomeActiveNotification,
          UIApplicationWillResignActiveNotification, UIApplicationDidEnterBackgroundNotification,
          UIApplicationWillEnterForegroundNotification, UIApplicationWillTerminateNotification,
          UIApplicationDidReceiveMemoryWarningNotification, UIApplicationSignificantTimeChangeNotification}) {
        // The member's address identifies the observer. All the names share it, so one
        // removeObserver call ends them together.
        NSNotificationCenter::defaultCenter()->addObserver_selector_name_object(
            &observerToken_, [](const NSNotification& n) { applicationEvents().push_back(n.name()); }, name, nullptr);
    }
}

void ApplicationTest::TearDown() {
    UIApplicationMainFinish();
    UIApplication::setSharedApplication(nullptr);
    NSNotificationCenter::defaultCenter()->removeObserver(&observerToken_);
    NSDate::setClock(nullptr);
    UIDeviceSettings::reloadFromEnvironment();
    drainMainLoop();
}

void ApplicationTest::launch(const char* principal, const Value& options) {
    ASSERT_TRUE(UIApplicationMainSetUp(0, nullptr, principal, "TestAppDelegate", options));
    ASSERT_NE(delegate(), nullptr);
}

void ApplicationTest::drainMainLoop() {
    auto loop = NSRunLoop::mainRunLoop();
    // The cap of 100 turns ends the drain even when work keeps rescheduling itself.
    for (int turns = 0; turns < 100 && loop->runOnceBefore(MonotonicClock::now()); ++turns) {
    }
}

void ApplicationTest::advance(double seconds) {
    // The clock moves first, or the timers would not be due yet. now_ stays as it was.
    MonotonicClock::advanceSeconds(seconds);
    drainMainLoop();
}
