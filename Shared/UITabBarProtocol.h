#pragma once

#include <cstddef>
#include <memory>
#include <vector>

class UIViewController;

// What the application delegate needs of its root controller: its tabs and which one is selected.
class UITabBarProtocol {
public:
    virtual ~UITabBarProtocol() = default;
    virtual const std::vector<std::shared_ptr<UIViewController>>& viewControllers() const = 0;
    virtual void setViewControllers(std::vector<std::shared_ptr<UIViewController>> controllers) = 0;
    virtual std::shared_ptr<UIViewController> selectedViewController() const = 0;
    virtual void setSelectedViewController(const std::shared_ptr<UIViewController>& controller) = 0;
    virtual size_t selectedIndex() const = 0;
    virtual void setSelectedIndex(size_t index) = 0;
};
