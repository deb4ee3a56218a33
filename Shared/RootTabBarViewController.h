#pragma once

#include "UIKit/UITabBarController.h"
#include "UITabBarProtocol.h"

// The root of the user interface on phones and tablets. A phone stays in portrait except while the
// full-screen trailer player is up; a tablet turns every way.
class RootTabBarViewController : public UITabBarController, public UITabBarProtocol {
public:
    const std::vector<std::shared_ptr<UIViewController>>& viewControllers() const override {
        return UITabBarController::viewControllers();
    }
    void setViewControllers(std::vector<std::shared_ptr<UIViewController>> controllers) override {
        UITabBarController::setViewControllers(std::move(controllers));
    }
    std::shared_ptr<UIViewController> selectedViewController() const override {
        return UITabBarController::selectedViewController();
    }
    void setSelectedViewController(const std::shared_ptr<UIViewController>& controller) override {
        UITabBarController::setSelectedViewController(controller);
    }
    size_t selectedIndex() const override { return UITabBarController::selectedIndex(); }
    void setSelectedIndex(size_t index) override { UITabBarController::setSelectedIndex(index); }

    void viewWillAppear(bool animated) override;
    UIInterfaceOrientationMask supportedInterfaceOrientations() const override;

private:
    // The full-screen trailer player is presented and not on its way out.
    bool isLandscapePlayerUp() const;
};
