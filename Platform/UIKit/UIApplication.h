#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "CoreGraphics/CGGeometry.h"
#include "Dispatch/MonotonicClock.h"
#include "Foundation/NSDate.h"
#include "Foundation/NSObject.h"
#include "Foundation/Value.h"
#include "UIKit/UIApplicationDelegate.h"
#include "UIKit/UIApplicationTypes.h"
#include "UIKit/UIResponder.h"
#include "UIKit/UIUserNotificationSettings.h"

class NSTimer;
class NSURL;
class UIEvent;
class UILocalNotification;
class UIWindow;

// Life-cycle notifications (object: the application), posted right after the delegate's operation of
// the same event.
inline constexpr char UIApplicationDidFinishLaunchingNotification[] = "UIApplicationDidFinishLaunchingNotification";
inline constexpr char UIApplicationDidBecomeActiveNotification[] = "UIApplicationDidBecomeActiveNotification";
inline constexpr char UIApplicationWillResignActiveNotification[] = "UIApplicationWillResignActiveNotification";
inline constexpr char UIApplicationDidEnterBackgroundNotification[] = "UIApplicationDidEnterBackgroundNotification";
inline constexpr char UIApplicationWillEnterForegroundNotification[] = "UIApplicationWillEnterForegroundNotification";
inline constexpr char UIApplicationWillTerminateNotification[] = "UIApplicationWillTerminateNotification";
inline constexpr char UIApplicationDidReceiveMemoryWarningNotification[] =
    "UIApplicationDidReceiveMemoryWarningNotification";
inline constexpr char UIApplicationSignificantTimeChangeNotification[] = "UIApplicationSignificantTimeChangeNotification";
inline constexpr char UIApplicationWillChangeStatusBarOrientationNotification[] =
    "UIApplicationWillChangeStatusBarOrientationNotification";
inline constexpr char UIApplicationDidChangeStatusBarOrientationNotification[] =
    "UIApplicationDidChangeStatusBarOrientationNotification";
// User info of the orientation notifications: the new orientation (will) or the old one (did).
inline constexpr char UIApplicationStatusBarOrientationUserInfoKey[] = "UIApplicationStatusBarOrientationUserInfoKey";

// Launch options: the UILocalNotification (an object Value) the user opened to launch the
// application, and the NSURL it was asked to open.
inline constexpr char UIApplicationLaunchOptionsLocalNotificationKey[] = "UIApplicationLaunchOptionsLocalNotificationKey";
inline constexpr char UIApplicationLaunchOptionsURLKey[] = "UIApplicationLaunchOptionsURLKey";
inline constexpr char UIApplicationLaunchOptionsSourceApplicationKey[] =
    "UIApplicationLaunchOptionsSourceApplicationKey";
inline constexpr char UIApplicationOpenURLOptionsSourceApplicationKey[] = "UIApplicationOpenURLOptionsSourceApplicationKey";

// The application object: one per process (sharedApplication), made by UIApplicationMain from the
// principal class's name. Its delegate is held weakly; UIApplicationMain keeps the delegate alive.
//
// States and transitions (main thread). Each step calls the delegate, then posts the notification:
//   Inactive -> Active      becomeActive():    state becomes Active; applicationDidBecomeActive; DidBecomeActive
//   Active -> Inactive      resignActive():    applicationWillResignActive; WillResignActive; state becomes Inactive
//   Inactive -> Background  enterBackground(): state becomes Background; applicationDidEnterBackground; DidEnterBackground
//   Background -> Inactive  enterForeground(): applicationWillEnterForeground; WillEnterForeground; state becomes Inactive
// The hosts map window focus and minimizing to these, tests call them (or simulateStateChange, which
// walks the steps to any state).
//
// Time in the background: backgroundTimeRemaining counts down on MonotonicClock from the allowance
// (180 s) when the application enters the background; when it reaches 0, every background task not yet
// ended gets its expiration handler called once, on the main run loop. Outside the background it is
// UIApplicationBackgroundTimeRemainingUnlimited.
//
// Background fetch: while in the background, a repeating timer on the main run loop (MonotonicClock)
// fires every minimumBackgroundFetchInterval (UIApplicationBackgroundFetchIntervalMinimum counts as
// 10 minutes; Never, the default, disables it) and performs a fetch; performBackgroundFetch() does one
// on demand in any state.
//
// Local notifications: a fire date is a wall-clock date. Scheduling reads NSDate's clock once and
// arms a one-shot timer on the main run loop for the time left (on MonotonicClock): advancing
// MonotonicClock delivers it; moving NSDate's clock alone does not, until simulateSignificantTimeChange()
// re-reads the wall clock for every pending notification. Delivery runs on the main thread: while
// active the delegate receives application_didReceiveLocalNotification; otherwise the notification is
// kept in deliveredLocalNotifications, logged to the system log, its badge number applied, and handed
// to the presenter (the window host's banner). openLocalNotification() is the user opening one.
//
// The day: from launch on, the application watches the local day (the current calendar in the default
// time zone, on NSDate's clock). A one-shot timer on the main run loop (MonotonicClock) is armed for
// the next local midnight, or kDayCheckInterval ahead when that comes sooner, and re-armed after each
// firing. A firing that finds another local day than the one it was armed on (midnight passed, the
// wall clock jumped, the time zone changed) is a significant time change: the scheduled local
// notifications re-read the wall clock, the delegate is told, the notification is posted, once per
// change. A firing on the same day only re-arms. So tests move NSDate's clock past midnight and
// advance MonotonicClock to the timer; moving either clock alone posts nothing.
//
// Everything else may be called from any thread; delegate operations run on the main thread.
class UIApplication : public UIResponder {
public:
    static constexpr double kBackgroundTimeAllowance = 180;
    static constexpr double kMinimumFetchIntervalSeconds = 600;
    // The longest the day watch waits between two looks at the wall clock, and the shortest.
    static constexpr double kDayCheckInterval = 3600;
    static constexpr double kDayCheckMinimumInterval = 1;

    UIApplication();
    ~UIApplication() override;

    // The application of UIApplicationMain; before it (and after UIApplicationMainFinish) a plain
    // UIApplication made on first use, in the active state, so that code and tests that never launch
    // still have one.
    static std::shared_ptr<UIApplication> sharedApplication();
    // UIApplicationMain installs its application; nullptr drops it (the next call makes a new one).
    static void setSharedApplication(std::shared_ptr<UIApplication> application);

    std::shared_ptr<UIApplicationDelegate> delegate() const;
    void setDelegate(const std::shared_ptr<UIApplicationDelegate>& delegate);

    // --- Launch and states ---
    // The launch sequence UIApplicationMain runs: inactive; the delegate's will- and
    // didFinishLaunchingWithOptions; DidFinishLaunchingNotification (user info: the options); the URL
    // of the options handed to the delegate when both launch operations answered YES; becomeActive.
    void finishLaunchingWithOptions(const Value& options);
    UIApplicationState applicationState() const { return state_.load(); }
    // Each answers false, and does nothing, when the application is not in the state it starts from.
    bool becomeActive();
    bool resignActive();
    bool enterBackground();
    bool enterForeground();
    // Walks the transitions above until the application is in `state`.
    void simulateStateChange(UIApplicationState state);
    void simulateMemoryWarning();
    // The wall clock jumped (or the day changed): re-reads NSDate's clock for the scheduled local
    // notifications, tells the delegate, posts the notification; a launched application's day watch
    // starts again from the wall clock's day.
    void simulateSignificantTimeChange();

    // Asks UIApplicationMainRun to return: the main run loop stops after its current turn.
    void terminate();
    bool isTerminationRequested() const { return terminationRequested_.load(); }

    // --- Background time and tasks ---
    static constexpr double UIApplicationBackgroundTimeRemainingUnlimited = 1.7976931348623157e308;
    double backgroundTimeRemaining() const;
    void setBackgroundTimeAllowance(double seconds);
    // Never answers UIBackgroundTaskInvalid; the handler may be empty.
    UIBackgroundTaskIdentifier beginBackgroundTaskWithExpirationHandler(std::function<void()> handler);
    UIBackgroundTaskIdentifier beginBackgroundTaskWithName_expirationHandler(std::string name,
                                                                            std::function<void()> handler);
    // An unknown or already ended identifier is ignored.
    void endBackgroundTask(UIBackgroundTaskIdentifier identifier);
    size_t backgroundTaskCount() const;

    // --- Background fetch ---
    void setMinimumBackgroundFetchInterval(double seconds);
    double minimumBackgroundFetchInterval() const;
    // Asks the delegate to fetch (main thread). The handler it gets records the result (results
    // after the first are ignored and logged) and then calls `completion`, on the thread that called
    // the handler.
    void performBackgroundFetch(std::function<void(UIBackgroundFetchResult)> completion = {});
    // The results of completed fetches, oldest first.
    std::vector<UIBackgroundFetchResult> backgroundFetchResults() const;

    // --- Local notifications (copies are scheduled and delivered, as on the platform) ---
    void scheduleLocalNotification(const std::shared_ptr<UILocalNotification>& notification);
    // Delivered in the main loop's next turn.
    void presentLocalNotificationNow(const std::shared_ptr<UILocalNotification>& notification);
    // Cancels every scheduled notification equal to it, and forgets equal delivered ones.
    void cancelLocalNotification(const std::shared_ptr<UILocalNotification>& notification);
    void cancelAllLocalNotifications();
    // Pending notifications, in the order they were scheduled.
    std::vector<std::shared_ptr<UILocalNotification>> scheduledLocalNotifications() const;
    // Notifications delivered while the application was not active and not opened or cancelled since.
    std::vector<std::shared_ptr<UILocalNotification>> deliveredLocalNotifications() const;
    using LocalNotificationPresenter = std::function<void(const std::shared_ptr<UILocalNotification>&)>;
    void setLocalNotificationPresenter(LocalNotificationPresenter presenter);
    // The user opened a delivered notification (a tap on its banner): the application comes to the
    // foreground, the delegate receives the notification while inactive, then the application
    // becomes active. Main thread.
    void openLocalNotification(const std::shared_ptr<UILocalNotification>& notification);

    // --- User notification settings ---
    // Grants the types the user allows (setGrantedUserNotificationTypes; everything by default) and
    // tells the delegate in the main loop's next turn.
    void registerUserNotificationSettings(const std::shared_ptr<UIUserNotificationSettings>& settings);
    // nullptr until settings were registered.
    std::shared_ptr<UIUserNotificationSettings> currentUserNotificationSettings() const;
    void setGrantedUserNotificationTypes(UIUserNotificationType types);

    // --- Opening URLs ---
    // http, https, mailto (the desktop's mail program) and sms go to the desktop's opener (xdg-open,
    // else `gio open`, found on the opener path and started without a shell with the URL as its one
    // argument), or to the opener for testing, or, with MB_RECORD_OPENED_URLS=1, nowhere; a scheme
    // with a registered handler goes to that handler instead, and any other scheme is refused.
    // Answers whether the URL was handed over; every URL handed over is recorded (openedURLs)
    // exactly as its absolute string.
    bool openURL(const std::shared_ptr<NSURL>& url);
    // Hands the URL over as openURL does, then tells `completion`, in a later turn of the main loop,
    // whether it was opened: for the desktop's opener once the opener has ended, by its exit status
    // (0: a program took the URL; a desktop with no program for it ends with another), otherwise as
    // soon as the answer is known (false when nothing took it or the opener could not start).
    void openURL_completionHandler(const std::shared_ptr<NSURL>& url, std::function<void(bool opened)> completion);
    // How a file handed to the desktop's opener fared: taken, no opener on this computer, or the
    // opener (or the handler) did not open it (no program for its type, or the program failed).
    enum class FileOpening { Opened, NoOpener, OpenerFailed };
    // Hands a local file to the desktop's opener as its file:// URL, as openURL hands a link (a
    // handler registered for "file", the opener for testing, or recording come first), for a caller
    // that has checked what the file is: openURL gives no file: URL to the desktop, whose opener may
    // run what it is given. `completion` hears how it went in a later turn of the main loop.
    void openFile_completionHandler(const std::string& path, std::function<void(FileOpening)> completion);
    bool canOpenURL(const std::shared_ptr<NSURL>& url) const;
    // Replaces launching the desktop opener for its schemes; empty restores it.
    void setURLOpenerForTesting(std::function<bool(const std::string&)> opener);
    // The folders searched for the desktop's opener, as PATH lists them; empty (the default) searches PATH.
    void setDesktopOpenerSearchPath(std::string folders);
    // A handler for a scheme (lower case); it is asked before the desktop's opener. An empty one removes it.
    void registerURLSchemeHandler(const std::string& scheme, std::function<bool(const std::shared_ptr<NSURL>&)> handler);
    std::vector<std::string> openedURLs() const;
    // A URL handed to the application from outside (the hosts' command line): asks the delegate.
    bool handleOpenURL(const std::shared_ptr<NSURL>& url, const Value& options = {});

    // --- Indicators and status bar ---
    bool isNetworkActivityIndicatorVisible() const;
    void setNetworkActivityIndicatorVisible(bool visible);
    int64_t applicationIconBadgeNumber() const;
    void setApplicationIconBadgeNumber(int64_t number);
    bool isIdleTimerDisabled() const;
    void setIdleTimerDisabled(bool disabled);
    // 20 points high across the screen's width in the status bar's orientation (its long side in
    // landscape); the zero rectangle while hidden. A TV has no status bar.
    CGRect statusBarFrame() const;
    bool isStatusBarHidden() const;
    void setStatusBarHidden(bool hidden);
    void setStatusBarHidden_withAnimation(bool hidden, int64_t /*animation*/) { setStatusBarHidden(hidden); }
    UIStatusBarStyle statusBarStyle() const;
    void setStatusBarStyle(UIStatusBarStyle style);
    void setStatusBarStyle_animated(UIStatusBarStyle style, bool /*animated*/) { setStatusBarStyle(style); }
    UIInterfaceOrientation statusBarOrientation() const;
    // A change posts the will- and did-change notifications on the calling thread.
    void setStatusBarOrientation(UIInterfaceOrientation orientation);
    void setStatusBarOrientation_animated(UIInterfaceOrientation orientation, bool /*animated*/) {
        setStatusBarOrientation(orientation);
    }

    // --- Windows and events (the view side plugs in here) ---
    // The window that got makeKeyAndVisible last (UIWindow keeps that), or nullptr.
    std::shared_ptr<UIWindow> keyWindow() const;
    UIInterfaceOrientationMask supportedInterfaceOrientationsForWindow(UIWindow* window);
    // Every user event goes through here on its way to the windows of its touches; subclasses that
    // watch events override it and call this one.
    virtual void sendEvent(UIEvent& event);
    // While the application ignores interaction (calls nest; each begin needs its end), touch
    // events are dropped before they reach a window: for the length of an animation that must not
    // be interrupted.
    void beginIgnoringInteractionEvents() { ++ignoringInteractionEvents_; }
    void endIgnoringInteractionEvents() {
        if (ignoringInteractionEvents_ > 0) --ignoringInteractionEvents_;
    }
    bool isIgnoringInteractionEvents() const { return ignoringInteractionEvents_ > 0; }

private:
    std::atomic<int> ignoringInteractionEvents_{0};
    struct BackgroundTask {
        std::string name;
        std::function<void()> expirationHandler;
        bool expired = false;
    };
    struct ScheduledNotification {
        uint64_t id;
        std::shared_ptr<UILocalNotification> notification;
        std::shared_ptr<NSTimer> timer;
    };

    std::shared_ptr<NSObject> self() { return weak_from_this().lock(); }
    void post(const char* name, Value userInfo = {});
    void startBackgroundTimers();
    void stopBackgroundTimers();
    // Replaces the fetch timer; answers the new one (to add to the main loop without the lock), if any.
    std::shared_ptr<NSTimer> startFetchTimerLocked();
    void expireBackgroundTasks();
    void fireLocalNotification(uint64_t id);
    void deliverLocalNotification(const std::shared_ptr<UILocalNotification>& notification);
    std::shared_ptr<NSTimer> armNotificationTimer(uint64_t id, const UILocalNotification& notification);
    void invalidateTimers();
    // Remembers the wall clock's local day and arms the day timer (while the watch is on).
    void watchDayChange();
    void dayTimerFired();
    void significantTimeChange();

    std::atomic<UIApplicationState> state_{UIApplicationStateActive};
    std::atomic<bool> terminationRequested_{false};

    mutable std::mutex mutex_;
    std::weak_ptr<UIApplicationDelegate> delegate_;

    double backgroundAllowance_ = kBackgroundTimeAllowance;
    MonotonicClock::time_point backgroundSince_{};
    std::shared_ptr<NSTimer> expirationTimer_;
    UIBackgroundTaskIdentifier nextTaskIdentifier_ = 1;
    std::map<UIBackgroundTaskIdentifier, BackgroundTask> tasks_;

    double fetchInterval_ = UIApplicationBackgroundFetchIntervalNever;
    std::shared_ptr<NSTimer> fetchTimer_;
    std::vector<UIBackgroundFetchResult> fetchResults_;

    uint64_t nextNotificationId_ = 1;
    std::vector<ScheduledNotification> scheduled_;
    std::vector<std::shared_ptr<UILocalNotification>> delivered_;
    LocalNotificationPresenter presenter_;
    std::shared_ptr<UIUserNotificationSettings> notificationSettings_;
    UIUserNotificationType grantedTypes_ =
        UIUserNotificationTypeBadge | UIUserNotificationTypeSound | UIUserNotificationTypeAlert;

    bool dayWatchOn_ = false;
    std::shared_ptr<NSTimer> dayTimer_;
    std::optional<NSDate> dayStart_;  // the local day the timer was armed on

    // How a URL was handed over: refused, taken at once (a handler, the testing opener, recording),
    // to the desktop's opener, which tells `openerEnded` (on its reaping thread) how it ended, or
    // refused for want of a desktop opener. `checkedFile`: a file: URL may go to the desktop's opener.
    enum class Handoff { Refused, Taken, Launched, NoOpener };
    Handoff handOver(const std::shared_ptr<NSURL>& url, std::function<void(bool)> openerEnded, bool checkedFile = false);

    std::function<bool(const std::string&)> testingOpener_;
    std::string openerSearchPath_;
    std::map<std::string, std::function<bool(const std::shared_ptr<NSURL>&)>> schemeHandlers_;
    std::vector<std::string> openedURLs_;

    bool networkActivityIndicatorVisible_ = false;
    int64_t badgeNumber_ = 0;
    bool idleTimerDisabled_ = false;
    bool statusBarHidden_ = false;
    UIStatusBarStyle statusBarStyle_ = UIStatusBarStyleDefault;
    UIInterfaceOrientation statusBarOrientation_ = UIInterfaceOrientationPortrait;

};
