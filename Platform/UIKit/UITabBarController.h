#pragma once

#include <memory>
#include <vector>

#include "Foundation/NSString.h"
#include "UIKit/UITabBar.h"
#include "UIKit/UIViewController.h"

class UITabBarController;

class UITabBarControllerDelegate {
public:
    virtual ~UITabBarControllerDelegate() = default;
    // Asked when the user taps a tab (not for selections made in code).
    virtual bool tabBarController_shouldSelectViewController(UITabBarController*, UIViewController*) { return true; }
    virtual void tabBarController_didSelectViewController(UITabBarController*, UIViewController*) {}
};

// Tabs of view controllers: the selected one's view fills the controller's view (under the tab bar at
// the bottom, unless its edgesForExtendedLayout leave the bottom out); the tab bar shows each
// controller's tabBarItem. Switching tabs is immediate: the old controller disappears and the new one
// appears (old willDisappear, new willAppear, old didDisappear, new didAppear). Every tab is a child
// controller. There is no "More" tab: every controller gets a tab.
class UITabBarController : public UIViewController {
public:
    UITabBarController();
    UITabBarController(std::string nibName, std::shared_ptr<NSBundle> bundle);
    ~UITabBarController() override;

    const std::vector<UIViewControllerRef>& viewControllers() const { return controllers_; }
    void setViewControllers(std::vector<UIViewControllerRef> controllers) {
        setViewControllers_animated(std::move(controllers), false);
    }
    // Keeps the selected controller when it stays, else selects the first.
    virtual void setViewControllers_animated(std::vector<UIViewControllerRef> controllers, bool animated);
    // NSNotFound with no controllers.
    size_t selectedIndex() const { return selectedIndex_; }
    // An index out of range changes nothing.
    virtual void setSelectedIndex(size_t index);
    UIViewControllerRef selectedViewController() const;
    // A controller that is not one of the tabs changes nothing.
    virtual void setSelectedViewController(const UIViewControllerRef& controller);

    const UITabBarRef& tabBar() const { return tabBar_; }
    // Held weakly.
    void setDelegate(const std::shared_ptr<UITabBarControllerDelegate>& d) { delegate_ = d; }
    std::shared_ptr<UITabBarControllerDelegate> delegate() const { return delegate_.lock(); }

    void loadView() override;

protected:
    void childNavigationItemsDidChange(UIViewController* child) override;

private:
    void show(const UIViewControllerRef& controller);
    void layoutContent();
    void syncItems();
    void userTapped(const UITabBarItemRef& item);

    std::vector<UIViewControllerRef> controllers_;
    size_t selectedIndex_ = NSNotFound;
    UITabBarRef tabBar_;
    std::weak_ptr<UITabBarControllerDelegate> delegate_;
    UIViewControllerRef shown_;
};
using UITabBarControllerRef = std::shared_ptr<UITabBarController>;
