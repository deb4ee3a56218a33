#pragma once

#include "AppDelegate_Shared.h"

class NoWifiViewController;

// The delegate of phones and tablets: the root tab bar, and the offline cover over the window. The
// window refuses touches from each activation, return to the foreground or reachability change
// until the network check that follows answers online.
class AppDelegate_iOS : public AppDelegate_Shared {
public:
    std::shared_ptr<UIViewController> createRootViewController() override;

    void setIsOnline(bool online) override;
    void applicationDidEnterBackground(UIApplication& application) override;
    void applicationWillEnterForeground(UIApplication& application) override;
    void applicationDidBecomeActive(UIApplication& application) override;
    void networkReachabilityNotification(const NSNotification& notification) override;

    // Made the first time the device is found offline, then kept.
    const std::shared_ptr<NoWifiViewController>& noWifiViewController() const { return noWifiViewController_; }

private:
    void refuseTouches();

    std::shared_ptr<NoWifiViewController> noWifiViewController_;
};
