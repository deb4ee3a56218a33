#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Foundation/NSObject.h"
#include "TrailersViewSection.h"
#include "UIKit/UIApplicationDelegate.h"
#include "UITabBarProtocol.h"

class FeaturedViewController;
class InTheatersContainerViewController;
class NSNotification;
class NSURL;
class QVBag;
class UILocalNotification;
class UITabBarItem;
class UIViewController;

// The application's delegate, shared by every device: the launch, the answers to the life-cycle
// events, the background fetch, the periodic network check, the routing of opened URLs and local
// notifications, and the tabs of the root tab bar (made by the device delegates' factories).
// Main thread only, unless a member says otherwise.
class AppDelegate_Shared : public NSObject, public UIApplicationDelegate {
public:
    AppDelegate_Shared();
    ~AppDelegate_Shared() override;

    // The shared application's delegate (nullptr when it is not one of these).
    static std::shared_ptr<AppDelegate_Shared> sharedDelegate();

    // --- State ---
    bool isRetinaDisplay() const { return isRetinaDisplay_; }
    // The answer of the last network check; observable under the key "isOnline".
    bool isOnline() const { return isOnline_; }
    virtual void setIsOnline(bool online);
    const std::shared_ptr<QVBag>& bag() const { return bag_; }
    std::shared_ptr<UIWindow> window() const override { return window_; }
    void setWindow(std::shared_ptr<UIWindow> window) override { window_ = std::move(window); }
    const std::shared_ptr<FeaturedViewController>& featuredViewController() const { return featuredViewController_; }
    const std::shared_ptr<InTheatersContainerViewController>& inTheatersViewController() const {
        return inTheatersViewController_;
    }
    // Made by createRootViewController on first use.
    std::shared_ptr<UITabBarProtocol> rootController();

    // --- Launch and life cycle ---
    bool application_didFinishLaunchingWithOptions(UIApplication& application, const Value& options) override;
    void applicationDidEnterBackground(UIApplication& application) override;
    void applicationWillEnterForeground(UIApplication& application) override;
    void applicationDidBecomeActive(UIApplication& application) override;
    void applicationWillTerminate(UIApplication& application) override;
    void applicationDidReceiveMemoryWarning(UIApplication& application) override;
    virtual void networkReachabilityNotification(const NSNotification& notification);
    // Runs the favourites check when the bag allows it and the device is online; otherwise reports
    // no data at once.
    void application_performFetchWithCompletionHandler(
        UIApplication& application, std::function<void(UIBackgroundFetchResult)> completionHandler) override;

    // The network check answers one second later (read off the main thread, so a little after);
    // every call schedules one more.
    virtual void checkNetwork();
    void _checkNetwork();

    // --- Opened URLs and local notifications ---
    bool application_openURL_options(UIApplication& application, const std::shared_ptr<NSURL>& url,
                                     const Value& options) override;
    void application_didReceiveLocalNotification(UIApplication& application,
                                                 const std::shared_ptr<UILocalNotification>& notification) override;
    // Hands the URL to the desktop when shouldOpenURL accepts it; an alert says when no program opens it.
    static void openURL(const std::shared_ptr<NSURL>& url);
    // Only the schemes "http" and "https", exactly.
    static bool shouldOpenURL(const std::shared_ptr<NSURL>& url);

    // --- Tabs and the window ---
    UIInterfaceOrientationMask application_supportedInterfaceOrientationsForWindow(UIApplication& application,
                                                                                   UIWindow* window) override;
    // A tab bar item with the title, the named image and "<name>Selected" as its selected image.
    std::shared_ptr<UITabBarItem> tabBarItemWithTitle_forImageNamed(const std::string& title, const std::string& imageName);
    virtual void openStoreUrl_withTitle(const std::shared_ptr<NSURL>& url, const std::string& title);
    // The factories: each makes a new screen, or nothing here; the device delegates make theirs.
    virtual std::shared_ptr<UIViewController> createRootViewController() { return nullptr; }
    virtual std::shared_ptr<FeaturedViewController> createFeaturedViewController() { return nullptr; }
    virtual std::shared_ptr<UIViewController> createTopViewController() { return nullptr; }
    virtual std::shared_ptr<UIViewController> createCalendarController() { return nullptr; }
    virtual std::shared_ptr<InTheatersContainerViewController> createInTheatersViewController() { return nullptr; }
    virtual std::shared_ptr<UIViewController> createFavoritesViewController() { return nullptr; }
    virtual std::shared_ptr<UIViewController> createSearchViewController() { return nullptr; }

    // --- Directories ---
    std::string applicationDocumentsDirectory() const;
    // "<documents>/local.nosync", made when nothing is there; the documents directory when it cannot be.
    std::string noSyncApplicationDocumentsDirectory() const;
    std::string sandboxApplicationDocumentsDirectory() const { return noSyncApplicationDocumentsDirectory(); }

    // The interval the launch asks the system to fetch in the background at most (six hours).
    static constexpr double kMinimumBackgroundFetchInterval = 21600;
    // A notification that arrives while the user is in the application comes again this much later.
    static constexpr double kNotificationRepeatDelay = 1800;
    // How long after the launch the application's accessibility categories go in.
    static constexpr double kAccessibilityInstallDelay = 0.2;

protected:
    // The launch, step by step, in this order (each step is its own member so that the order can be
    // watched): the display, the bag, the fetch interval, the notification types, the network check,
    // the once-per-process start (location, caches, favourites), the bar style, the audio session,
    // the tabs and the window, then the notification that launched the application.
    virtual void recordRetinaDisplay();
    virtual void createBag();
    virtual void setBackgroundFetchInterval(UIApplication& application);
    virtual void registerForNotifications(UIApplication& application);
    virtual void openCachesOnce();
    virtual void startFavorites();
    virtual void styleNavigationBars();
    virtual void setAudioSessionCategory();
    virtual void buildTabsAndWindow();
    virtual void handleLaunchNotification(UIApplication& application, const Value& options);
    // After the launch, unless MB_ACCESSIBILITY is "off": accessibilityInitialize, then the
    // framework's installer (docs/accessibility.md).
    virtual void startAccessibility();

public:
    // Schedules the application's accessibility installer on the main queue 0.2 s later.
    virtual void accessibilityInitialize();

protected:

    // Dismisses what covers the selected tab when it is a navigation stack.
    void clearSelectedTab();
    void selectTab(size_t index);
    // The index of the tab a "tab/<name>" link names ("featured", "topcharts", "calendar",
    // "intheaters", "favorites", "search"), among the tabs built at launch; none when it was not built.
    std::optional<size_t> tabIndexForRoute(std::string_view route) const;
    void selectTabForRoute(std::string_view route);

private:
    bool routeURL(const NSURL& url);
    bool routeTab(const std::string& name);
    void selectTheaterWithId(const std::string& theaterId);
    void observeReachability(bool observe);

    bool haveOpenedCache_ = false;
    bool isRetinaDisplay_ = false;
    bool isOnline_ = false;
    bool observingReachability_ = false;
    uint64_t networkChecks_ = 0;
    std::vector<std::string> tabRoutes_;  // each tab's route name, in the tab bar's order  // the latest network check; an older one's answer is dropped
    std::shared_ptr<UIWindow> window_;
    std::shared_ptr<UITabBarProtocol> rootController_;
    std::shared_ptr<FeaturedViewController> featuredViewController_;
    std::shared_ptr<InTheatersContainerViewController> inTheatersViewController_;
    std::shared_ptr<QVBag> bag_;
};
