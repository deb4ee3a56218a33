/*
 * Adds to the shared delegate a root tab bar and a cover view shown while the device is offline.
 * Events that start a new network check first block touches on the window, and the answer comes
 * back through setIsOnline, which either lifts both the block and the cover or puts the cover on
 * top.
 */
#include "AppDelegate_iOS.h"

#include "NoWifiViewController.h"
#include "ObjC/ObjCClass.h"
#include "RootTabBarViewController.h"
#include "UIKit/Accessibility/UIAccessibility.h"
#include "UIKit/UITabBar.h"
#include "UIKit/UIWindow.h"

OBJC_REGISTER_CLASS(AppDelegate_iOS, AppDelegate_Shared);

std::shared_ptr<UIViewController> AppDelegate_iOS::createRootViewController() {
    auto root = std::make_shared<RootTabBarViewController>();
    root->loadViewIfNeeded();
    root->tabBar()->setBarStyle(UIBarStyleBlack);
    return root;
}

void AppDelegate_iOS::refuseTouches() {
    // Does nothing before the window exists; only an online answer in setIsOnline lifts the block.
    if (auto w = window()) w->setUserInteractionEnabled(false);
}

void AppDelegate_iOS::setIsOnline(bool online) {
    AppDelegate_Shared::setIsOnline(online);
    auto w = window();
    if (online) {
        // isViewLoaded is asked first because calling view() would load a view just to find it is
        // not shown.
        if (noWifiViewController_ && noWifiViewController_->isViewLoaded() && noWifiViewController_->view()->superview()) {
            noWifiViewController_->view()->removeFromSuperview();
            UIAccessibilityPostNotification(UIAccessibilityScreenChangedNotification);
        }
        if (w) w->setUserInteractionEnabled(true);
        return;
    }
    if (!noWifiViewController_) noWifiViewController_ = std::make_shared<NoWifiViewController>();
    // Without a window the controller is still kept for the next offline answer.
    if (!w) return;
    const auto& cover = noWifiViewController_->view();
    // Read before addSubview, which makes the window the superview either way; otherwise repeated
    // offline answers could not be told from the first.
    const bool shown = cover->superview() == w.get();
    cover->setFrame(w->bounds());
    w->addSubview(cover);  // on top, also when it was there already
    // A screen reader moves to the cover as it would to a new screen.
    if (!shown) UIAccessibilityPostNotification(UIAccessibilityScreenChangedNotification);
}

void AppDelegate_iOS::applicationDidEnterBackground(UIApplication& application) {
    AppDelegate_Shared::applicationDidEnterBackground(application);
    refuseTouches();
}

void AppDelegate_iOS::applicationWillEnterForeground(UIApplication& application) {
    refuseTouches();
    AppDelegate_Shared::applicationWillEnterForeground(application);
}

void AppDelegate_iOS::applicationDidBecomeActive(UIApplication& application) {
    refuseTouches();
    AppDelegate_Shared::applicationDidBecomeActive(application);
}

void AppDelegate_iOS::networkReachabilityNotification(const NSNotification& notification) {
    refuseTouches();
    AppDelegate_Shared::networkReachabilityNotification(notification);
}
