#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Dispatch/MonotonicClock.h"
#include "Foundation/NSDate.h"
#include "Foundation/NSNotificationCenter.h"
#include "Foundation/NSRunLoop.h"
#include "Foundation/NSTimer.h"
#include "Foundation/NSURL.h"
#include "System/SystemLog.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UIApplicationMain.h"
#include "UIKit/UIDeviceSettings.h"
#include "UIKit/UILocalNotification.h"

// What the test delegate and the notification observer saw, in order: "<operation> state=<n>" for
// delegate operations, the notification's name for notifications.
std::vector<std::string>& applicationEvents();

// A delegate made by name (registered as "TestAppDelegate") that records every operation.
class TestAppDelegate : public NSObject, public UIApplicationDelegate {
public:
    bool application_willFinishLaunchingWithOptions(UIApplication& app, const Value& options) override;
    bool application_didFinishLaunchingWithOptions(UIApplication& app, const Value& options) override;
    void applicationDidBecomeActive(UIApplication& app) override;
    void applicationWillResignActive(UIApplication& app) override;
    void applicationDidEnterBackground(UIApplication& app) override;
    void applicationWillEnterForeground(UIApplication& app) override;
    void applicationWillTerminate(UIApplication& app) override;
    void applicationDidReceiveMemoryWarning(UIApplication& app) override;
    void applicationSignificantTimeChange(UIApplication& app) override;
    void application_didReceiveLocalNotification(UIApplication& app,
                                                 const std::shared_ptr<UILocalNotification>& notification) override;
    void application_didRegisterUserNotificationSettings(
        UIApplication& app, const std::shared_ptr<UIUserNotificationSettings>& settings) override;
    bool application_openURL_options(UIApplication& app, const std::shared_ptr<NSURL>& url,
                                     const Value& options) override;
    void application_performFetchWithCompletionHandler(
        UIApplication& app, std::function<void(UIBackgroundFetchResult)> completionHandler) override;

    // The answer of the next fetches; nullopt keeps the handler in pendingFetch instead.
    std::optional<UIBackgroundFetchResult> fetchAnswer = UIBackgroundFetchResultNewData;
    std::function<void(UIBackgroundFetchResult)> pendingFetch;
    int fetchCount = 0;
    std::vector<std::shared_ptr<UILocalNotification>> receivedNotifications;
    std::shared_ptr<UIUserNotificationSettings> registeredSettings;
    std::vector<std::string> openedURLs;

private:
    void record(const std::string& operation, UIApplication& app, const std::string& detail = {});
};

// A principal class made by name (registered as "TestApplication").
class TestApplication : public UIApplication {};

// Launches with the test delegate, records the life-cycle notifications, fixes NSDate's clock at
// `now`, and undoes it all afterwards.
class ApplicationTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Sets up UIApplicationMain with TestAppDelegate (and the principal class given).
    void launch(const char* principal = "UIApplication", const Value& options = {});
    std::shared_ptr<UIApplication> app() const { return UIApplication::sharedApplication(); }
    std::shared_ptr<TestAppDelegate> delegate() const {
        return std::dynamic_pointer_cast<TestAppDelegate>(app()->delegate());
    }
    // Runs every turn of the main loop that is ready now, without waiting.
    static void drainMainLoop();
    // Moves MonotonicClock forward and runs what came due.
    static void advance(double seconds);

    NSDate now_{800000000};

private:
    int observerToken_ = 0;
};
