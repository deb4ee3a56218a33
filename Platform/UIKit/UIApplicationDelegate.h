#pragma once

#include <functional>
#include <memory>
#include <string>

#include "Foundation/Value.h"
#include "UIKit/UIApplicationTypes.h"

class NSURL;
class UIApplication;
class UILocalNotification;
class UIUserNotificationSettings;
class UIWindow;

// What the application tells its delegate. Every operation is optional: the defaults do nothing (or
// answer what the platform assumes of a delegate that lacks the operation). Called on the main thread.
// A delegate class is an NSObject that also derives from this (UIApplicationMain makes it by name).
class UIApplicationDelegate {
public:
    virtual ~UIApplicationDelegate() = default;

    // --- Launch (the options are a dictionary, or null; see UIApplicationLaunchOptions*Key) ---
    virtual bool application_willFinishLaunchingWithOptions(UIApplication&, const Value& /*options*/) { return true; }
    virtual bool application_didFinishLaunchingWithOptions(UIApplication&, const Value& /*options*/) { return true; }

    // --- Life cycle ---
    virtual void applicationDidBecomeActive(UIApplication&) {}
    virtual void applicationWillResignActive(UIApplication&) {}
    virtual void applicationDidEnterBackground(UIApplication&) {}
    virtual void applicationWillEnterForeground(UIApplication&) {}
    virtual void applicationWillTerminate(UIApplication&) {}
    virtual void applicationDidReceiveMemoryWarning(UIApplication&) {}
    virtual void applicationSignificantTimeChange(UIApplication&) {}

    // --- Notifications ---
    virtual void application_didReceiveLocalNotification(UIApplication&, const std::shared_ptr<UILocalNotification>&) {}
    virtual void application_didRegisterUserNotificationSettings(UIApplication&,
                                                                 const std::shared_ptr<UIUserNotificationSettings>&) {}

    // --- Opening URLs handed to the application. The newest form is asked; its default asks the
    // older one, whose default asks the oldest, whose default declines. ---
    virtual bool application_openURL_options(UIApplication& app, const std::shared_ptr<NSURL>& url, const Value& options);
    virtual bool application_openURL_sourceApplication_annotation(UIApplication& app, const std::shared_ptr<NSURL>& url,
                                                                  const std::string& sourceApplication,
                                                                  const Value& annotation);
    virtual bool application_handleOpenURL(UIApplication&, const std::shared_ptr<NSURL>&) { return false; }

    // --- Background fetch: call the handler exactly once with the result. A delegate without the
    // operation has nothing to fetch. ---
    virtual void application_performFetchWithCompletionHandler(
        UIApplication&, std::function<void(UIBackgroundFetchResult)> completionHandler) {
        completionHandler(UIBackgroundFetchResultNoData);
    }

    // --- Orientation: the orientations the window's controllers may take; the default is the
    // idiom's (all but upside down on a phone, all elsewhere). ---
    virtual UIInterfaceOrientationMask application_supportedInterfaceOrientationsForWindow(UIApplication&, UIWindow*);

    // --- The main window ---
    virtual std::shared_ptr<UIWindow> window() const { return nullptr; }
    virtual void setWindow(std::shared_ptr<UIWindow>) {}
};
