/*
 * Shows the views of up to two child controllers side by side, with a thin divider view between
 * them. The setters only store a value and ask the container view for layout; that view's layout
 * pass calls back into layoutPanes, which works out each frame afresh from the current bounds.
 * Controllers can be set before the view exists: loadView then installs their views at the end.
 */
#include "UIKit/UISplitViewController.h"

#include <algorithm>
#include <functional>

#include "ObjC/ObjCClass.h"
#include "UIKit/UIScreen.h"

OBJC_REGISTER_CLASS(UISplitViewController, UIViewController);

namespace {
class SplitLayoutView : public UIView {
public:
    SplitLayoutView(CGRect frame, std::function<void()> layout) : UIView(frame), layout_(std::move(layout)) {}
    void layoutSubviews() override {
        if (layout_) layout_();
    }
    // Where the bars over the bottom begin is known only in a window.
    void didMoveToWindow() override {
        UIView::didMoveToWindow();
        if (window()) setNeedsLayout();
    }

private:
    std::function<void()> layout_;
};
} // namespace

void UISplitViewController::setViewControllers(std::vector<UIViewControllerRef> controllers) {
    // Holds a strong reference to this controller until the method ends, since the calls to
    // children below may release others.
    auto keep = sharedController();
    // Nulls go first, as the loops below dereference each entry; {null, a} makes a the primary.
    std::erase(controllers, nullptr);
    for (auto& c : controllers_)
        if (std::find(controllers.begin(), controllers.end(), c) == controllers.end()) {
            c->willMoveToParentViewController(nullptr);
            // A view that has since been moved under another superview is left where it is.
            if (c->isViewLoaded() && c->viewIfLoaded()->superview() == viewIfLoaded().get()) c->viewIfLoaded()->removeFromSuperview();
            c->removeFromParentViewController();
        }
    // Controllers that are already children are skipped, so swapping the two panes sends no parent
    // callbacks.
    for (auto& c : controllers)
        if (c->parentViewController().get() != this) {
            addChildViewController(c);
            c->didMoveToParentViewController(this);
        }
    controllers_ = std::move(controllers);
    if (isViewLoaded()) installViews();
}

void UISplitViewController::setMinimumPrimaryColumnWidth(CGFloat w) {
    minimumWidth_ = w;
    if (isViewLoaded()) viewIfLoaded()->setNeedsLayout();
}
void UISplitViewController::setMaximumPrimaryColumnWidth(CGFloat w) {
    maximumWidth_ = w;
    if (isViewLoaded()) viewIfLoaded()->setNeedsLayout();
}
void UISplitViewController::setPreferredPrimaryColumnWidthFraction(CGFloat f) {
    fraction_ = f;
    if (isViewLoaded()) viewIfLoaded()->setNeedsLayout();
}
void UISplitViewController::setGutterWidth(CGFloat w) {
    gutter_ = std::max<CGFloat>(w, 0);
    if (isViewLoaded()) viewIfLoaded()->setNeedsLayout();
}

CGFloat UISplitViewController::primaryColumnWidth() const {
    const CGFloat width = isViewLoaded() ? viewIfLoaded()->bounds().size.width : UIScreen::mainScreen()->bounds().size.width;
    // std::clamp needs its lower limit first, so the two limits are sorted. With the defaults, a
    // 1024-point view gives 409.6, a 768-point view gives 307.2 raised to 320, and a 300-point
    // view is cut back to 300 by the last line.
    const CGFloat w = std::clamp(width * fraction_, std::min(minimumWidth_, maximumWidth_), std::max(minimumWidth_, maximumWidth_));
    return std::min(w, width);
}

void UISplitViewController::loadView() {
    // The view keeps this closure and the controller keeps the view, so a strong reference here
    // would be a cycle that frees neither.
    std::weak_ptr<UISplitViewController> weakSelf = std::static_pointer_cast<UISplitViewController>(sharedController());
    auto v = std::make_shared<SplitLayoutView>(UIScreen::mainScreen()->bounds(), [weakSelf] {
        if (auto me = weakSelf.lock()) me->layoutPanes();
    });
    v->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    // The divider must exist before installViews runs, because layoutPanes uses it without a null
    // check.
    divider_ = std::make_shared<UIView>();
    divider_->setBackgroundColor(UIColor::colorWithWhite_alpha(0.75, 1));
    v->addSubview(divider_);
    setView(v);
    installViews();
}

void UISplitViewController::installViews() {
    const UIViewRef& v = viewIfLoaded();
    // Calling view() loads a pane on demand; controllers past the second are kept as children but
    // not loaded here.
    for (size_t i = 0; i < controllers_.size() && i < 2; ++i) {
        const UIViewRef& pane = controllers_[i]->view();
        if (pane->superview() != v.get()) v->addSubview(pane);
    }
    layoutPanes();
}

void UISplitViewController::viewWillAppear(bool animated) {
    UIViewController::viewWillAppear(animated);
    if (auto d = delegate(); d && !controllers_.empty())
        primaryHidden_ = d->splitViewController_shouldHideViewController_inOrientation(this, controllers_[0].get(),
                                                                                        interfaceOrientation());
}

void UISplitViewController::layoutPanes() {
    const UIViewRef& v = viewIfLoaded();
    if (!v) return;
    const CGRect b = v->bounds();
    // A lone controller gets the full width. With two in 1024 points and a gutter of 1, the
    // primary ends at 409.6 and the secondary starts at 410.6, 613.4 wide.
    const CGFloat left = controllers_.size() > 1 ? primaryColumnWidth() : b.size.width;
    if (!controllers_.empty() && controllers_[0]->isViewLoaded())
        controllers_[0]->viewIfLoaded()->setFrame(CGRectMake(0, 0, left, b.size.height));
    divider_->setHidden(controllers_.size() < 2 || gutter_ <= 0);
    // The divider stops where a tab bar or toolbar over the bottom begins: the bar spans both panes.
    const CGFloat bars = layoutGuideLength(false);
    divider_->setFrame(CGRectMake(left, 0, gutter_, std::max<CGFloat>(b.size.height - bars, 0)));
    if (controllers_.size() > 1 && controllers_[1]->isViewLoaded())
        controllers_[1]->viewIfLoaded()->setFrame(
            CGRectMake(left + gutter_, 0, std::max<CGFloat>(b.size.width - left - gutter_, 0), b.size.height));
}
