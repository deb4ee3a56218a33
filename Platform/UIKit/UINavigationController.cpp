/*
 * Shows the top of a stack of view controllers between a navigation bar and a toolbar. Pushes,
 * pops and whole-stack changes work out the new stack and hand it to changeStack(), which updates
 * the child controllers, the bars and the visible view, sliding if asked. While a slide runs,
 * transitioning_ is set and further changes wait in pending_; the end of a transition starts the
 * next. stack_ is the wanted state, and shown_ is the controller whose view was last put in the
 * container. layoutContent() places the bars and that view on every layout pass.
 */
#include "UIKit/UINavigationController.h"

#include <algorithm>

#include "Foundation/NSLog.h"
#include "ObjC/ObjCClass.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UIBarBackdrop.h"
#include "UIKit/UIScreen.h"
#include "UIKit/UIWindow.h"

OBJC_REGISTER_CLASS(UINavigationController, UIViewController);

namespace {
// The controller's view: lays out the bars and the top view whenever it lays out.
class NavigationLayoutView : public UIView {
public:
    // The layout work comes in as a function, so the view needs to know nothing of the controller.
    NavigationLayoutView(CGRect frame, std::function<void()> layout) : UIView(frame), layout_(std::move(layout)) {}
    void layoutSubviews() override {
        if (layout_) layout_();
    }

private:
    std::function<void()> layout_;
};

bool contains(const std::vector<UIViewControllerRef>& list, const UIViewControllerRef& c) {
    // Null is never contained, even in a list that holds a null entry.
    return c && std::find(list.begin(), list.end(), c) != list.end();
}
} // namespace

UINavigationController::UINavigationController() : UINavigationController(std::string(), nullptr) {}

UINavigationController::UINavigationController(std::shared_ptr<UIViewController> rootViewController)
    : UINavigationController() {
    // A constructor cannot hand out shared pointers to itself: the root is the stack at once and
    // becomes a child when the view loads or the stack first changes.
    if (rootViewController) stack_.push_back(std::move(rootViewController));
}

UINavigationController::UINavigationController(std::string nibName, std::shared_ptr<NSBundle> bundle)
    : UIViewController(std::move(nibName), std::move(bundle)) {
    navigationBar_ = std::make_shared<UINavigationBar>(CGRectMake(0, 0, UIScreen::mainScreen()->bounds().size.width, 44));
    // Sends the back button to the controller's pop, which then gives the bar its new items. The
    // bar's own pop would leave stack_ unchanged.
    navigationBar_->backHandler_ = [this] { popViewControllerAnimated(true); };
    navigationBar_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
    toolbar_ = std::make_shared<UIToolbar>(CGRectMake(0, 0, UIScreen::mainScreen()->bounds().size.width, 44));
    // The toolbar starts out hidden; setToolbarHidden_animated() shows it.
    toolbar_->setHidden(true);
    toolbar_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleTopMargin);
}

// The bar is shared and may outlive the controller. Its handler holds a plain this, so it is
// cleared here.
UINavigationController::~UINavigationController() { navigationBar_->backHandler_ = nullptr; }

UIViewControllerRef UINavigationController::visibleViewController() const {
    if (auto presented = presentedViewController()) return presented;
    return topViewController();
}

void UINavigationController::setViewControllers_animated(std::vector<UIViewControllerRef> controllers, bool animated) {
    // The direction follows from the new top: from [A, B], setting [A, C] looks like a push
    // because C is new, and setting [A] looks like a pop. An empty stack counts as a pop.
    const bool push = !controllers.empty() && !contains(stack_, controllers.back());
    changeStack(std::move(controllers), animated, push);
}

void UINavigationController::pushViewController_animated(const UIViewControllerRef& controller, bool animated) {
    if (!controller) return;
    // A push during a slide is queued as a push, not as a finished stack: when it runs, it checks
    // for duplicates and appends to the stack as it is then. The weak reference keeps the queue,
    // which the controller owns, from keeping the controller alive.
    if (transitioning_) {
        std::weak_ptr<UINavigationController> weakSelf = std::static_pointer_cast<UINavigationController>(sharedController());
        pending_.push_back([weakSelf, controller, animated] {
            if (auto me = weakSelf.lock()) me->pushViewController_animated(controller, animated);
        });
        return;
    }
    if (contains(stack_, controller) || controller.get() == this) {
        NSLog("Not pushing %@: it is already in the navigation stack", controller->description());
        return;
    }
    auto stack = stack_;
    stack.push_back(controller);
    changeStack(std::move(stack), animated, true);
}

UIViewControllerRef UINavigationController::popViewControllerAnimated(bool animated) {
    // The root cannot be popped, so a stack of one or none answers null.
    if (stack_.size() < 2) return nullptr;
    auto popped = stack_.back();
    auto stack = stack_;
    stack.pop_back();
    changeStack(std::move(stack), animated, false);
    return popped;
}

std::vector<UIViewControllerRef> UINavigationController::popToRootViewControllerAnimated(bool animated) {
    if (stack_.size() < 2) return {};
    return popToViewController_animated(stack_.front(), animated);
}

std::vector<UIViewControllerRef> UINavigationController::popToViewController_animated(const UIViewControllerRef& controller,
                                                                                      bool animated) {
    auto it = std::find(stack_.begin(), stack_.end(), controller);
    // Nothing to pop when the controller is not in the stack or is already on top. Otherwise, from
    // [A, B, C, D], popping to B answers [C, D] and leaves [A, B].
    if (it == stack_.end() || it + 1 == stack_.end()) return {};
    std::vector<UIViewControllerRef> popped(it + 1, stack_.end());
    changeStack(std::vector<UIViewControllerRef>(stack_.begin(), it + 1), animated, false);
    return popped;
}

void UINavigationController::changeStack(std::vector<UIViewControllerRef> stack, bool animated, bool push) {
    // This needs a shared owner, so it cannot run from a constructor. The strong reference is also
    // captured by the completion steps and keeps the controller alive until a slide has ended.
    auto self = std::static_pointer_cast<UINavigationController>(sharedController());
    if (transitioning_) {
        std::weak_ptr<UINavigationController> weakSelf = self;
        pending_.push_back([weakSelf, stack, animated, push] {
            if (auto me = weakSelf.lock()) me->changeStack(stack, animated, push);
        });
        return;
    }
    // No empty entries, and each controller once.
    std::vector<UIViewControllerRef> unique;
    for (auto& c : stack)
        if (c && !contains(unique, c)) unique.push_back(c);
    stack = std::move(unique);

    std::vector<UIViewControllerRef> added, removed;
    // A controller counts as added if it is new to the stack or is in it but not yet a child, as
    // the constructor's root is at first. Going from [A, B] to [A, C] with A already a child adds
    // C and removes B.
    for (auto& c : stack)
        if (!contains(stack_, c) || c->parentViewController().get() != this) added.push_back(c);
    for (auto& c : stack_)
        if (!contains(stack, c)) removed.push_back(c);
    // Leaving controllers are told now but stay children until finishContainment runs, so they
    // keep their parent throughout a slide.
    for (auto& c : removed) c->willMoveToParentViewController(nullptr);
    for (auto& c : added) addChildViewController(c);
    // Controllers that could not become children (this controller's ancestors) stay out.
    std::erase_if(stack, [this](const UIViewControllerRef& c) { return c->parentViewController().get() != this; });
    // Refused controllers leave this list as well, or they would later be told that they had moved
    // here.
    std::erase_if(added, [this](const UIViewControllerRef& c) { return c->parentViewController().get() != this; });
    // The stack and the bars change before any appearance or delegate call below, so those calls
    // find the new state.
    stack_ = stack;
    syncBars();

    auto newTop = topViewController();
    auto from = shown_;
    auto finishContainment = [self, added, removed] {
        // A removed controller may have found another parent during the slide. It is then left
        // there.
        for (auto& c : removed)
            if (c->parentViewController() == self) c->removeFromParentViewController();
        for (auto& c : added) c->didMoveToParentViewController(self.get());
    };
    // No views change hands when the top stays the same, as from [A, B, C] to [B, C], or when
    // there is no view yet. In the latter case loadView() puts the top in place later.
    if (!isViewLoaded() || newTop == from) {
        if (isViewLoaded() && newTop) layoutContent();
        finishContainment();
        return;
    }
    UIWindow* window = viewIfLoaded()->window();
    const bool onScreen = window && isAppearedOrAppearing();
    // A slide needs a window and a controller at both ends, so the first one shown appears at
    // once.
    const bool animate = animated && window && from && newTop;
    shown_ = newTop;
    if (auto d = delegate(); d && newTop) d->navigationController_willShowViewController_animated(this, newTop.get(), animate);
    if (newTop) newTop->loadViewIfNeeded();
    // The moving flags are set ahead of the appearance calls, so that a controller can read them
    // in its callbacks, and finish clears them.
    if (from) from->setMovingFromParent(contains(removed, from));
    if (newTop) newTop->setMovingToParent(contains(added, newTop));
    if (onScreen) {
        if (from) from->beginAppearanceTransition_animated(false, animate);
        if (newTop) newTop->beginAppearanceTransition_animated(true, animate);
    }
    const UIViewRef& container = viewIfLoaded();
    if (newTop) {
        const UIViewRef& v = newTop->view();
        v->setFrame(frameForTop(*newTop));
        v->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
        // A pushed view goes above the old one and covers it; a popped-to view goes below and is
        // uncovered. With no old view in the container, it goes just under the toolbar. In all
        // three cases it stays behind both bars.
        if (from && from->isViewLoaded() && from->viewIfLoaded()->superview() == container.get())
            push ? container->insertSubview_aboveSubview(v, from->viewIfLoaded().get())
                 : container->insertSubview_belowSubview(v, from->viewIfLoaded().get());
        else
            container->insertSubview_belowSubview(v, toolbar_.get());
    }
    // The second half of a transition, run at once or at the end of the slide. The old view leaves
    // first, then the appearance calls are closed, the containment is settled and the delegate is
    // told.
    auto finish = [self, from, newTop, onScreen, animate, finishContainment] {
        UIView* content = self->viewIfLoaded().get();
        if (from && from != self->shown_ && from->isViewLoaded() && from->viewIfLoaded()->superview() == content)
            from->viewIfLoaded()->removeFromSuperview();
        if (onScreen) {
            if (from) from->endAppearanceTransition();
            if (newTop) newTop->endAppearanceTransition();
        }
        if (from) from->setMovingFromParent(false);
        if (newTop) newTop->setMovingToParent(false);
        finishContainment();
        if (auto d = self->delegate(); d && newTop)
            d->navigationController_didShowViewController_animated(self.get(), newTop.get(), animate);
        // Cleared after the delegate call, so a change the delegate asks for at the end of a slide
        // is queued instead of starting inside this one.
        self->transitioning_ = false;
        self->runNext();
    };
    if (!animate) {
        finish();
        return;
    }
    // From here until finish, new changes are queued and layoutContent() leaves the sliding view's
    // frame alone.
    transitioning_ = true;
    const CGFloat width = container->bounds().size.width;
    const UIViewRef toView = newTop->view();
    const UIViewRef fromView = from->viewIfLoaded();
    const CGRect toFrame = toView->frame();
    const CGRect fromFrame = fromView ? fromView->frame() : CGRectZero;
    // The lower view moves less than the upper one. At a width of 320, a push brings the new view
    // in from x 320 while the old one goes to -96. A pop starts the new view at -96 and sends the
    // old one out to 320.
    toView->setFrame(CGRectOffset(toFrame, push ? width : -width * 0.3, 0));
    UIView::animateWithDuration_delay_options_animations_completion(
        kTransitionDuration, 0, UIViewAnimationOptionCurveEaseInOut,
        [=] {
            toView->setFrame(toFrame);
            if (fromView) fromView->setFrame(CGRectOffset(fromFrame, push ? -width * 0.3 : width, 0));
        },
        [finish](bool) { finish(); });
}

// Makes a root given to the constructor a proper child once the view loads. No transition is
// involved, so the "did move" call follows straight away.
void UINavigationController::adoptPendingChildren() {
    for (auto& c : stack_)
        if (c->parentViewController().get() != this) {
            addChildViewController(c);
            c->didMoveToParentViewController(this);
        }
    syncBars();
}

void UINavigationController::runNext() {
    if (transitioning_ || pending_.empty()) return;
    // Taken out of the queue before it runs, because it may itself add to pending_ or start the
    // next change.
    auto next = std::move(pending_.front());
    pending_.erase(pending_.begin());
    next();
}

void UINavigationController::syncBars() {
    std::vector<UINavigationItemRef> items;
    for (auto& c : stack_) items.push_back(c->navigationItem());
    // The bar gets the complete list, bottom to top. This path does not ask the bar's delegate,
    // unlike the bar's own push and pop.
    navigationBar_->setItems(std::move(items));
    auto top = topViewController();
    toolbar_->setItems(top ? top->toolbarItems() : std::vector<UIBarButtonItemRef>{});
}

void UINavigationController::childNavigationItemsDidChange(UIViewController* child) {
    // A change further down needs no sync here: the bar itself watches the item its back button is
    // titled after.
    if (child == topViewController().get()) syncBars();
    // The root's tab bar item stands for this controller in a tab bar.
    if (auto parent = parentViewController(); parent && !stack_.empty() && child == stack_.front().get())
        parent->childNavigationItemsDidChange(this);
}

const std::shared_ptr<UITabBarItem>& UINavigationController::tabBarItem() {
    // The root's item stands in only while this controller has neither a tab bar item set nor a
    // title of its own.
    if (!tabBarItemSet_ && title().empty() && !stack_.empty()) return stack_.front()->tabBarItem();
    return UIViewController::tabBarItem();
}

void UINavigationController::setNavigationBarHidden_animated(bool hidden, bool) {
    navigationBarHidden_ = hidden;
    navigationBar_->setHidden(hidden);
    // frameForTop() leaves room for a bar only while it is not hidden, so the top view's frame has
    // to be worked out again.
    if (isViewLoaded()) layoutContent();
}

void UINavigationController::setToolbarHidden_animated(bool hidden, bool) {
    toolbarHidden_ = hidden;
    toolbar_->setHidden(hidden);
    if (isViewLoaded()) layoutContent();
}

// ---- The view

void UINavigationController::loadView() {
    auto self = std::static_pointer_cast<UINavigationController>(sharedController());
    std::weak_ptr<UINavigationController> weakSelf = self;
    // The controller owns this view, so the layout function holds it weakly. A strong reference
    // would form a cycle and neither would be freed.
    auto v = std::make_shared<NavigationLayoutView>(UIScreen::mainScreen()->bounds(), [weakSelf] {
        if (auto me = weakSelf.lock()) me->layoutContent();
    });
    v->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    setView(v);
    adoptPendingChildren();
    // Recorded here so that a later changeStack() knows which view it replaces.
    shown_ = topViewController();
    if (shown_) {
        const UIViewRef& top = shown_->view();
        top->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
        v->addSubview(top);
    }
    // Added after the content, so both bars lie over it. changeStack() relies on the toolbar being
    // the lower of the two.
    v->addSubview(toolbar_);
    v->addSubview(navigationBar_);
    layoutContent();
}

namespace {
CGFloat statusBarHeight() {
    auto app = UIApplication::sharedApplication();
    if (app->isStatusBarHidden()) return 0;
    const CGRect f = app->statusBarFrame();
    // The smaller side is the height even if the frame is given turned: 320 by 20 and 20 by 480
    // both give 20.
    return std::min(f.size.width, f.size.height);
}
} // namespace

// Starts from the full bounds and takes off a visible bar where the controller does not extend
// under it. With bounds of 320 by 480 and the navigation bar at y 20, 44 high, the view starts at
// 64 and is 416 high, less the toolbar if that shows. It reads the navigation bar's frame, so
// layoutContent() sets that first.
CGRect UINavigationController::frameForTop(const UIViewController& top) const {
    const UIViewRef& v = viewIfLoaded();
    CGRect frame = v ? v->bounds() : UIScreen::mainScreen()->bounds();
    if (!navigationBarHidden_ && !(top.edgesForExtendedLayout() & UIRectEdgeTop)) {
        const CGFloat bottom = navigationBar_->frame().origin.y + navigationBar_->frame().size.height;
        frame.origin.y += bottom;
        frame.size.height -= bottom;
    }
    if (!toolbarHidden_ && !(top.edgesForExtendedLayout() & UIRectEdgeBottom)) frame.size.height -= UIToolbar::kHeight;
    // Keeps the height from going negative in a container lower than its bars.
    frame.size.height = std::max<CGFloat>(frame.size.height, 0);
    return frame;
}

void UINavigationController::layoutContent() {
    const UIViewRef& v = viewIfLoaded();
    if (!v) return;
    const CGRect b = v->bounds();
    CGFloat barY = statusBarHeight();
    // The bar needs to clear just the part of the status bar that covers this view. For a height
    // of 20, a view at the window's top puts the bar at y 20, and one that starts at 20 or lower
    // puts it at 0.
    if (v->window()) barY = std::max<CGFloat>(0, barY - v->convertPoint_toView(CGPointZero, nullptr).y);
    navigationBar_->setFrame(CGRectMake(0, barY, b.size.width, UINavigationBar::kHeight));
    // The bar's backdrop fills the gap above it. At a barY of 0 the strip is removed.
    UINavigationBarSetBackdropExtensionAbove(*navigationBar_, barY);
    toolbar_->setFrame(CGRectMake(0, b.size.height - UIToolbar::kHeight, b.size.width, UIToolbar::kHeight));
    // During a slide the animation owns the frame, and setting it here would break the movement.
    if (shown_ && shown_->isViewLoaded() && !transitioning_) {
        shown_->viewIfLoaded()->setFrame(frameForTop(*shown_));
        // The bars over it may have changed: its layout guides follow in its next layout pass.
        shown_->viewIfLoaded()->setNeedsLayout();
    }
}
