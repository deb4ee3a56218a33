/*
 * Keeps a child controller for each tab and puts the selected one's view beneath the tab bar.
 * selectedIndex_ says which tab is chosen and shown_ whose view is in place; the two can differ
 * until the view is loaded, as loadView then shows the selection. A tap comes from the bar through
 * tapHandler_ to userTapped, which asks the delegate and goes on to setSelectedIndex, the same
 * path that code uses. Changes to the tabs or their items go through syncItems, which gives the
 * bar a fresh list.
 */
#include "UIKit/UITabBarController.h"

#include <algorithm>

#include "ObjC/ObjCClass.h"
#include "UIKit/UINavigationController.h"
#include "UIKit/UIScreen.h"
#include "UIKit/UIWindow.h"

OBJC_REGISTER_CLASS(UITabBarController, UIViewController)
    .property("selectedIndex", &UITabBarController::selectedIndex,
              [](UITabBarController& c, const Value& i) { c.setSelectedIndex(static_cast<size_t>(i.integerValue())); });

namespace {
// Passes each layout pass to a function, so the controller can place the bar and the content
// whenever the view's size changes.
class TabLayoutView : public UIView {
public:
    TabLayoutView(CGRect frame, std::function<void()> layout) : UIView(frame), layout_(std::move(layout)) {}
    void layoutSubviews() override {
        if (layout_) layout_();
    }

private:
    std::function<void()> layout_;
};
} // namespace

UITabBarController::UITabBarController() : UITabBarController(std::string(), nullptr) {}

UITabBarController::UITabBarController(std::string nibName, std::shared_ptr<NSBundle> bundle)
    : UIViewController(std::move(nibName), std::move(bundle)) {
    // Made here and not in loadView, so that items and selection can be set before the view
    // exists. The width is provisional; layoutContent sets the real frame.
    tabBar_ = std::make_shared<UITabBar>(CGRectMake(0, 0, UIScreen::mainScreen()->bounds().size.width, UITabBar::kHeight));
    tabBar_->tapHandler_ = [this](const UITabBarItemRef& item) { userTapped(item); };
    tabBar_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleTopMargin);
}

// The handler holds a plain pointer to this controller, and the bar is shared and may outlive it,
// so the handler must go first.
UITabBarController::~UITabBarController() { tabBar_->tapHandler_ = nullptr; }

UIViewControllerRef UITabBarController::selectedViewController() const {
    // NSNotFound is larger than any list size, so this one check covers the empty case as well.
    return selectedIndex_ < controllers_.size() ? controllers_[selectedIndex_] : nullptr;
}

void UITabBarController::setViewControllers_animated(std::vector<UIViewControllerRef> controllers, bool) {
    auto keep = sharedController();
    std::vector<UIViewControllerRef> unique;
    // Drops nulls and repeats and keeps the first of each: A, null, B, A becomes A, B.
    for (auto& c : controllers)
        if (c && std::find(unique.begin(), unique.end(), c) == unique.end()) unique.push_back(c);
    // Must be read before controllers_ is replaced, as the index refers to the old list.
    const UIViewControllerRef previous = selectedViewController();
    for (auto& c : controllers_)
        if (std::find(unique.begin(), unique.end(), c) == unique.end()) {
            if (c == shown_ && c->isViewLoaded()) c->viewIfLoaded()->removeFromSuperview();
            // Otherwise show would later treat the removed controller as the one to take away.
            if (c == shown_) shown_ = nullptr;
            c->willMoveToParentViewController(nullptr);
            c->removeFromParentViewController();
        }
    // Controllers that stay are already children and are skipped, so they get no second round of
    // parent notices.
    for (auto& c : unique)
        if (c->parentViewController().get() != this) {
            addChildViewController(c);
            c->didMoveToParentViewController(this);
        }
    controllers_ = std::move(unique);
    auto it = std::find(controllers_.begin(), controllers_.end(), previous);
    // With B selected in A, B, C, the new list C, A, B gives 2, while C, A gives 0 because B is
    // gone.
    selectedIndex_ = controllers_.empty() ? NSNotFound
                     : it != controllers_.end() ? static_cast<size_t>(it - controllers_.begin())
                                                : 0;
    syncItems();
    if (isViewLoaded()) show(selectedViewController());
}

void UITabBarController::setSelectedIndex(size_t index) {
    if (index >= controllers_.size()) return;
    selectedIndex_ = index;
    // Setting the bar's selection does not call tapHandler_, so this cannot loop back into
    // userTapped.
    tabBar_->setSelectedItem(controllers_[index]->tabBarItem());
    if (isViewLoaded()) show(controllers_[index]);
}

void UITabBarController::setSelectedViewController(const UIViewControllerRef& controller) {
    auto it = std::find(controllers_.begin(), controllers_.end(), controller);
    if (it != controllers_.end()) setSelectedIndex(static_cast<size_t>(it - controllers_.begin()));
}

void UITabBarController::userTapped(const UITabBarItemRef& item) {
    auto keep = sharedController();
    for (size_t i = 0; i < controllers_.size(); ++i) {
        // A copy, so the controller stays alive even if a delegate call changes the list.
        auto c = controllers_[i];
        if (c->tabBarItem() != item) continue;
        auto d = delegate();
        // A refusal returns before anything is changed, so the bar keeps its old selection. With
        // no delegate the tap is allowed.
        if (d && !d->tabBarController_shouldSelectViewController(this, c.get())) return;
        // Has to be noted before setSelectedIndex, after which the two would be equal for a new
        // tab as well.
        const bool again = i == selectedIndex_;
        setSelectedIndex(i);
        // The tab already shown, tapped again, goes back to its first screen.
        if (again) {
            if (auto navigation = std::dynamic_pointer_cast<UINavigationController>(c)) navigation->popToRootViewControllerAnimated(true);
        }
        if (d) d->tabBarController_didSelectViewController(this, c.get());
        return;
    }
}

void UITabBarController::syncItems() {
    std::vector<UITabBarItemRef> items;
    for (auto& c : controllers_) items.push_back(c->tabBarItem());
    tabBar_->setItems(std::move(items));
    auto selected = selectedViewController();
    tabBar_->setSelectedItem(selected ? selected->tabBarItem() : nullptr);
}

void UITabBarController::childNavigationItemsDidChange(UIViewController*) { syncItems(); }

void UITabBarController::show(const UIViewControllerRef& controller) {
    if (controller == shown_) return;
    auto from = shown_;
    const UIViewRef& container = viewIfLoaded();
    // Kept in a variable so that each begin call below is matched by an end call, even if the
    // callbacks change what is on screen.
    const bool onScreen = container->window() && isAppearedOrAppearing();
    if (onScreen) {
        if (from) from->beginAppearanceTransition_animated(false, false);
        if (controller) controller->beginAppearanceTransition_animated(true, false);
    }
    // Set before layoutContent runs, since that sizes the view of shown_.
    shown_ = controller;
    // The old view is removed only if it still sits in this container; one that has been moved
    // elsewhere is left there.
    if (from && from->isViewLoaded() && from->viewIfLoaded()->superview() == container.get())
        from->viewIfLoaded()->removeFromSuperview();
    if (controller) {
        const UIViewRef& v = controller->view();
        v->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
        // Below the bar, so content that extends to the bottom edge does not cover the tabs.
        container->insertSubview_belowSubview(v, tabBar_.get());
        layoutContent();
    }
    if (onScreen) {
        if (from) from->endAppearanceTransition();
        if (controller) controller->endAppearanceTransition();
    }
}

void UITabBarController::loadView() {
    // Weak, because the controller owns the view and the view owns this function; a strong
    // reference would keep both alive for good.
    std::weak_ptr<UITabBarController> weakSelf = std::static_pointer_cast<UITabBarController>(sharedController());
    auto v = std::make_shared<TabLayoutView>(UIScreen::mainScreen()->bounds(), [weakSelf] {
        if (auto me = weakSelf.lock()) me->layoutContent();
    });
    v->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    setView(v);
    v->addSubview(tabBar_);
    show(selectedViewController());
    // Needed when there are no tabs: show then returns at once, and the bar would be left without
    // its place.
    layoutContent();
}

void UITabBarController::layoutContent() {
    const UIViewRef& v = viewIfLoaded();
    if (!v) return;
    const CGRect b = v->bounds();
    tabBar_->setFrame(CGRectMake(0, b.size.height - UITabBar::kHeight, b.size.width, UITabBar::kHeight));
    if (shown_ && shown_->isViewLoaded()) {
        CGRect frame = b;
        // In a view 568 high the bar starts at 519. Content gets 519 when it leaves out the bottom
        // edge, and the full 568 when it extends there or the bar is hidden. The lower limit of 0
        // covers views shorter than the bar.
        if (!tabBar_->isHidden() && !(shown_->edgesForExtendedLayout() & UIRectEdgeBottom))
            frame.size.height = std::max<CGFloat>(0, frame.size.height - UITabBar::kHeight);
        shown_->viewIfLoaded()->setFrame(frame);
    }
}
