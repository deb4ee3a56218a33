#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "UIKit/UINavigationBar.h"
#include "UIKit/UIToolbar.h"
#include "UIKit/UIViewController.h"

class UINavigationController;

class UINavigationControllerDelegate {
public:
    virtual ~UINavigationControllerDelegate() = default;
    // Before the new top controller's view appears, and once it has (after any animation).
    virtual void navigationController_willShowViewController_animated(UINavigationController*, UIViewController*, bool) {}
    virtual void navigationController_didShowViewController_animated(UINavigationController*, UIViewController*, bool) {}
};

// A stack of view controllers: the top one's view fills the controller's view (under the navigation
// bar, which sits below the status bar, and the toolbar when shown, unless the top controller's
// edgesForExtendedLayout leave those edges out); the bar shows the stack's navigation items, and
// its back button pops. Pushing slides the new view in from the right and popping slides the top view
// out to the right, in 0.35 s on the media clock, when animated and the stack is in a window;
// otherwise the change is immediate. A stack change asked for while an animated one runs waits for it
// to end. Pushed controllers are children: they get willMoveToParentViewController when the change
// starts and didMoveToParentViewController when it ends; popped ones likewise with nullptr.
class UINavigationController : public UIViewController {
public:
    static constexpr double kTransitionDuration = 0.35;

    UINavigationController();
    // initWithRootViewController:
    explicit UINavigationController(std::shared_ptr<UIViewController> rootViewController);
    UINavigationController(std::string nibName, std::shared_ptr<NSBundle> bundle);
    ~UINavigationController() override;

    const std::vector<UIViewControllerRef>& viewControllers() const { return stack_; }
    void setViewControllers(std::vector<UIViewControllerRef> controllers) {
        setViewControllers_animated(std::move(controllers), false);
    }
    // Animated like a push when the new top was not in the stack, like a pop otherwise.
    virtual void setViewControllers_animated(std::vector<UIViewControllerRef> controllers, bool animated);
    UIViewControllerRef topViewController() const { return stack_.empty() ? nullptr : stack_.back(); }
    // What the controller presents, else the top controller.
    UIViewControllerRef visibleViewController() const;

    // Pushing a controller already in the stack, or nullptr, does nothing.
    virtual void pushViewController_animated(const UIViewControllerRef& controller, bool animated);
    // The popped controller; nullptr with one controller or none.
    virtual UIViewControllerRef popViewControllerAnimated(bool animated);
    virtual std::vector<UIViewControllerRef> popToRootViewControllerAnimated(bool animated);
    // Nothing when the controller is not in the stack.
    virtual std::vector<UIViewControllerRef> popToViewController_animated(const UIViewControllerRef& controller,
                                                                          bool animated);

    const UINavigationBarRef& navigationBar() const { return navigationBar_; }
    bool isNavigationBarHidden() const { return navigationBarHidden_; }
    void setNavigationBarHidden(bool hidden) { setNavigationBarHidden_animated(hidden, false); }
    // Immediate: the bar shows or hides at once, and the top view is laid out again.
    void setNavigationBarHidden_animated(bool hidden, bool animated);
    const UIToolbarRef& toolbar() const { return toolbar_; }
    bool isToolbarHidden() const { return toolbarHidden_; }
    void setToolbarHidden(bool hidden) { setToolbarHidden_animated(hidden, false); }
    void setToolbarHidden_animated(bool hidden, bool animated);

    // Held weakly.
    void setDelegate(const std::shared_ptr<UINavigationControllerDelegate>& d) { delegate_ = d; }
    std::shared_ptr<UINavigationControllerDelegate> delegate() const { return delegate_.lock(); }
    // True while an animated stack change runs.
    bool isTransitioning() const { return transitioning_; }

    void loadView() override;
    const std::shared_ptr<UITabBarItem>& tabBarItem() override;

protected:
    void childNavigationItemsDidChange(UIViewController* child) override;
    void adoptPendingChildren() override;

private:
    void changeStack(std::vector<UIViewControllerRef> stack, bool animated, bool push);
    void runNext();
    void layoutContent();
    CGRect frameForTop(const UIViewController& top) const;
    void syncBars();

    std::vector<UIViewControllerRef> stack_;
    UINavigationBarRef navigationBar_;
    UIToolbarRef toolbar_;
    bool navigationBarHidden_ = false;
    bool toolbarHidden_ = true;
    std::weak_ptr<UINavigationControllerDelegate> delegate_;
    bool transitioning_ = false;
    std::vector<std::function<void()>> pending_;
    // The top view shown in the controller's view (it may lag behind stack_ until the view loads).
    UIViewControllerRef shown_;
};
using UINavigationControllerRef = std::shared_ptr<UINavigationController>;
