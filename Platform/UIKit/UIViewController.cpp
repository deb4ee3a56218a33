/*
 * Runs a controller's life: it loads the view on first use, steps the appearance state through its
 * callbacks and down to the children, and presents and dismisses other controllers. A presentation
 * links the two controllers through presented_ and presenting_, begins their appearance
 * transitions, and ends them in a finish closure once the animation is over; dismissal mirrors
 * this. The appearance_ state is what keeps explicit transitions and those caused by window
 * changes from doubling up, and presentationInProgress_ keeps a presenter to one transition at a
 * time. The rest derives titles, orientation, status bar, responder chain and layout guides from
 * the same parent and presenter links.
 */
#include "UIKit/UIViewController.h"

#include <algorithm>
#include <cstdio>

#include "Foundation/NSBundle.h"
#include "Foundation/NSException.h"
#include "Foundation/NSLog.h"
#include "ObjC/ObjCClass.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UIDevice.h"
#include "UIKit/UIDeviceSettings.h"
#include "UIKit/UINavigationController.h"
#include "UIKit/UINavigationItem.h"
#include "UIKit/UINib.h"
#include "UIKit/UIPopoverController.h"
#include "UIKit/UIPopoverPresentationController.h"
#include "UIKit/UIPresentationController.h"
#include "UIKit/UIViewControllerTransitioning.h"
#include "UIKit/UIScreen.h"
#include "UIKit/UISplitViewController.h"
#include "UIKit/UITabBar.h"
#include "UIKit/UITabBarController.h"
#include "UIKit/UIToolbar.h"
#include "UIKit/UITabBarItem.h"
#include "UIKit/UIWindow.h"

// Both properties are written through the ordinary setters, so a title set by name reaches the
// navigation and tab bar items just as a direct call does.
OBJC_REGISTER_CLASS(UIViewController, UIResponder)
    .property("title", &UIViewController::title,
              [](UIViewController& c, const Value& t) { c.setTitle(t.stringValue()); })
    .property("editing", &UIViewController::isEditing,
              [](UIViewController& c, const Value& e) { c.setEditing(e.boolValue()); });

UIViewController::UIViewController() = default;

UIViewController::UIViewController(std::string nibName, std::shared_ptr<NSBundle> bundle)
    : nibName_(std::move(nibName)), nibBundle_(std::move(bundle)) {}

// The view and the navigation item are shared and may outlive the controller, so their references
// to it are removed here. The view's is cleared only if it still names this controller, since
// another may have taken the view over.
UIViewController::~UIViewController() {
    if (view_ && view_->viewControllerResponder() == this) view_->setViewControllerResponder(nullptr);
    if (navigationItem_) navigationItem_->removeChangeObserver(this);
    for (auto& child : children_)
        if (child) child->parent_.reset();
}

// ---- The view

const UIViewRef& UIViewController::view() {
    // view_ stays null until loadView calls setView, so a loadView override must set the view
    // before it calls anything that reads view(), or it would enter itself again. By the time
    // viewDidLoad runs the view is set, and reading view() there is fine.
    if (!view_) {
        loadView();
        // An override of loadView may return without setting a view. A plain one of screen size
        // takes its place, so that viewDidLoad and the caller have a view to work with.
        if (!view_) {
            auto v = std::make_shared<UIView>(UIScreen::mainScreen()->bounds());
            v->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
            setView(std::move(v));
        }
        viewDidLoad();
    }
    return view_;
}

void UIViewController::setView(UIViewRef view) {
    // Setting the same view again must stop here; otherwise its responder link would be cleared
    // and set for nothing. The new view is not put into the old one's superview: that is left to
    // the caller.
    if (view == view_) return;
    if (view_ && view_->viewControllerResponder() == this) view_->setViewControllerResponder(nullptr);
    view_ = std::move(view);
    if (view_) view_->setViewControllerResponder(this);
}

void UIViewController::loadView() {
    // A controller with a nib name must get its view from that nib: a missing nib or one without a
    // view raises an exception rather than falling through to the plain view below.
    if (!nibName_.empty()) {
        auto nib = UINib::nibWithNibName_bundle(nibName_, nibBundle_);
        if (!nib)
            NSException::raise("NSInternalInconsistencyException",
                               "no interface file named \"" + nibName_ + "\" is registered");
        auto objects = nib->instantiateWithOwner_options(this);
        // Instantiating with this controller as owner may already have set view_. Only if it has
        // not is the first top-level object that is a UIView taken; later ones are ignored.
        if (!view_)
            for (auto& object : objects)
                if (auto v = std::dynamic_pointer_cast<UIView>(object)) {
                    setView(std::move(v));
                    break;
                }
        if (!view_)
            NSException::raise("NSInternalInconsistencyException",
                               "the interface file \"" + nibName_ + "\" gave no view");
        return;
    }
    auto v = std::make_shared<UIView>(UIScreen::mainScreen()->bounds());
    v->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    setView(std::move(v));
}

// ---- Appearance

void UIViewController::beginAppearanceTransition_animated(bool isAppearing, bool animated) {
    // The callbacks below may release the last outside reference to this controller, so one is
    // held until the method returns. weak_from_this().lock() gives null instead of throwing when
    // no shared_ptr owns the object.
    auto keep = weak_from_this().lock();
    if (isAppearing) {
        // A repeated begin in the same direction does nothing, so viewWillAppear is not called
        // twice. A reversal is let through: from Disappearing, a begin with true moves to
        // Appearing and calls viewWillAppear, with no viewDidDisappear in between.
        if (appearance_ == Appearance::Appearing || appearance_ == Appearance::Appeared) return;
        appearance_ = Appearance::Appearing;
        // Kept for endAppearanceTransition, which takes no argument but must pass the same flag to
        // viewDidAppear or viewDidDisappear.
        appearanceAnimated_ = animated;
        loadViewIfNeeded();
        viewWillAppear(animated);
    } else {
        if (appearance_ == Appearance::Disappearing || appearance_ == Appearance::Disappeared) return;
        appearance_ = Appearance::Disappearing;
        appearanceAnimated_ = animated;
        viewWillDisappear(animated);
    }
    forwardAppearanceBegin(isAppearing, animated);
}

// Passes the transition to children whose view is loaded and lies inside this one, so a hidden
// tab's controller, for example, is not told that it appears. It reads view_ directly and so never
// loads a view.
void UIViewController::forwardAppearanceBegin(bool isAppearing, bool animated) {
    if (!shouldAutomaticallyForwardAppearanceMethods() || !view_) return;
    // The loop runs over a copy because a child's callback may add or remove children, which would
    // invalidate iterators into children_.
    auto children = children_;
    for (auto& child : children)
        if (child->view_ && child->view_->isDescendantOfView(view_.get()))
            child->beginAppearanceTransition_animated(isAppearing, animated);
}

// Completes whichever transition is open and does nothing if none is, so an extra call is
// harmless. The state changes before the callback, so code in viewDidAppear already sees the
// controller as Appeared.
void UIViewController::endAppearanceTransition() {
    auto keep = weak_from_this().lock();
    Appearance target;
    if (appearance_ == Appearance::Appearing) {
        appearance_ = Appearance::Appeared;
        target = Appearance::Appearing;
        viewDidAppear(appearanceAnimated_);
    } else if (appearance_ == Appearance::Disappearing) {
        appearance_ = Appearance::Disappeared;
        target = Appearance::Disappearing;
        viewDidDisappear(appearanceAnimated_);
    } else {
        return;
    }
    if (!shouldAutomaticallyForwardAppearanceMethods()) return;
    // Children are picked by their state, not by where their views are. One that began with this
    // controller still gets its end if its view has since been taken out of the hierarchy.
    auto children = children_;
    for (auto& child : children)
        if (child->appearance_ == target) child->endAppearanceTransition();
}

// Takes back a begun transition without any callback. An Appeared controller that began to
// disappear goes from Disappearing back to Appeared, and a later endAppearanceTransition then
// finds nothing open. Children in the same state as this controller was are taken back with it.
void UIViewController::cancelBeginAppearanceTransition() {
    auto keep = weak_from_this().lock();
    const Appearance target = appearance_;
    if (appearance_ == Appearance::Appearing)
        appearance_ = Appearance::Disappeared;
    else if (appearance_ == Appearance::Disappearing)
        appearance_ = Appearance::Appeared;
    else
        return;
    auto children = children_;
    for (auto& child : children)
        if (child->appearance_ == target) child->cancelBeginAppearanceTransition();
}

// Starts a transition for a view that enters or leaves a window without anyone having announced
// it. If a container or presentation has already called begin, the state is Appearing or
// Disappearing, neither test matches, and no second callback is sent. A move from one window
// straight to another also starts nothing.
void UIViewController::viewWillMoveToWindow(UIWindow* from, UIWindow* to) {
    if (automaticAppearance_) return;
    if (to && !from && appearance_ == Appearance::Disappeared) {
        automaticAppearance_ = true;
        beginAppearanceTransition_animated(true, false);
    } else if (from && !to && appearance_ == Appearance::Appeared) {
        automaticAppearance_ = true;
        beginAppearanceTransition_animated(false, false);
    }
}

void UIViewController::viewDidMoveToWindow() {
    // Ends only a transition that viewWillMoveToWindow began; an announced one is ended by whoever
    // began it. The flag is cleared before the callbacks, so a window change made inside them can
    // start a transition of its own.
    if (!automaticAppearance_) return;
    automaticAppearance_ = false;
    endAppearanceTransition();
}

// ---- Containment

void UIViewController::addChildViewController(const std::shared_ptr<UIViewController>& child) {
    if (!child || child.get() == this) return;
    // Adding a present child again is a no-op, which keeps children_ free of duplicates.
    if (child->parent_.lock().get() == this) return;
    // An ancestor cannot become a child: the tree would become a loop.
    for (auto a = parentViewController(); a; a = a->parentViewController())
        if (a == child) return;
    // A child has one parent at most. Its old parent gives it up first, and the child hears both
    // willMove and didMove with null before it hears of the new parent.
    if (child->parentViewController()) {
        child->willMoveToParentViewController(nullptr);
        child->removeFromParentViewController();
    }
    // Called before the link is made, so parent_ is still empty inside this callback.
    // didMoveToParentViewController is not called here; by UIKit convention the container calls it
    // once the child's view is in place.
    child->willMoveToParentViewController(this);
    children_.push_back(child);
    child->parent_ = std::static_pointer_cast<UIViewController>(shared_from_this());
    child->adoptPendingChildren();
}

void UIViewController::removeFromParentViewController() {
    auto parent = parent_.lock();
    if (!parent) return;
    // The parent's list may hold the last reference to this controller. Without this one, the
    // erase below would destroy the object while its own method is still running.
    auto keep = weak_from_this().lock();
    std::erase_if(parent->children_, [this](const auto& c) { return c.get() == this; });
    parent_.reset();
    didMoveToParentViewController(nullptr);
}

// ---- Presentation

std::shared_ptr<UIViewController> UIViewController::presentingViewController() const {
    // Searches upwards, so a controller deep inside a presented navigation controller also finds
    // the presenter, although only the outermost controller has presenting_ set.
    for (const UIViewController* c = this; c; c = c->parent_.lock().get())
        if (auto p = c->presenting_.lock()) return p;
    return nullptr;
}

// The topmost parent. Presentations start there unless a context style picks another, so that the
// whole container is covered and not just one child's area.
std::shared_ptr<UIViewController> UIViewController::presentationRoot() {
    auto c = sharedController();
    while (auto p = c->parentViewController()) c = p;
    return c;
}

const std::shared_ptr<UIPresentationController>& UIViewController::presentationController() {
    // A presentation controller made for an earlier style is replaced, but not while in use.
    // Asking for it under the popover style and then switching to a form sheet before presenting
    // gives a new plain one; switching during a presentation leaves the running one alone.
    const bool stale = presentationController_ && !presentationController_->inUse_ &&
                       presentationController_->madeFor_ != presentationStyle_;
    if (!presentationController_ || stale) {
        auto self = sharedController();
        if (presentationStyle_ == UIModalPresentationPopover)
            presentationController_ = std::make_shared<UIPopoverPresentationController>(self, nullptr);
        else
            presentationController_ = std::make_shared<UIPresentationController>(self, nullptr);
    }
    return presentationController_;
}

std::shared_ptr<UIPopoverPresentationController> UIViewController::popoverPresentationController() {
    // Checked first, so that asking for a popover does not create a presentation controller for
    // another style. The cast can still give null, when one made for a different style is in use.
    if (presentationStyle_ != UIModalPresentationPopover) return nullptr;
    return std::dynamic_pointer_cast<UIPopoverPresentationController>(presentationController());
}

namespace {
bool isContextStyle(UIModalPresentationStyle style) {
    return style == UIModalPresentationCurrentContext || style == UIModalPresentationOverCurrentContext;
}

bool capturesStatusBar(const UIViewController& presented) {
    // The cast is needed because presentationController() may create its object on the first call
    // and so is not const.
    auto* self = const_cast<UIViewController*>(&presented);
    switch (self->presentationController()->presentationStyleInUse()) {
    case UIModalPresentationPageSheet:
    case UIModalPresentationFormSheet:
    case UIModalPresentationPopover: return false;
    default: return true;
    }
}

bool removesPresentersView(const UIViewController& presented) {
    auto* self = const_cast<UIViewController*>(&presented);
    return self->presentationController()->shouldRemovePresentersView();
}
} // namespace

void UIViewController::presentViewController_animated_completion(const std::shared_ptr<UIViewController>& controller,
                                                                 bool animated, std::function<void()> completion) {
    if (!controller) return;
    // The topmost parent presents by default. For the two context styles it is the nearest
    // controller, starting with this one, that defines a presentation context; if none does, the
    // topmost parent remains.
    auto presenter = presentationRoot();
    if (isContextStyle(controller->modalPresentationStyle()))
        for (auto c = sharedController(); c; c = c->parentViewController())
            if (c->definesPresentationContext()) {
                presenter = c;
                break;
            }
    // Each presenter shows one controller at a time. A refused request, here or in the checks
    // below, is only logged: its completion is not called, so callers must not rely on it for
    // cleanup.
    if (presenter->presented_ || presenter->presentationInProgress_) {
        NSLog("Not presenting %@: %@ already presents %@", controller->description(), presenter->description(),
              presenter->presented_ ? presenter->presented_->description() : std::string("(in progress)"));
        return;
    }
    if (controller->presenting_.lock() || controller->parentViewController() || controller == presenter) {
        NSLog("Not presenting %@: it is already shown", controller->description());
        return;
    }
    // Catches a controller whose presentation controller is still in use although it has neither a
    // presenter nor a parent.
    if (auto pc = controller->presentationController_; pc && pc->inUse_) {
        NSLog("Not presenting %@: it is already shown", controller->description());
        return;
    }
    // A custom style takes the presentation controller its transitioning delegate hands out.
    if (controller->modalPresentationStyle() == UIModalPresentationCustom)
        if (auto d = controller->transitioningDelegate())
            if (auto custom = d->presentationControllerForPresentedViewController_presentingViewController_sourceViewController(
                    controller, presenter, sharedController()))
                controller->presentationController_ = std::move(custom);
    presenter->presentNow(controller, animated, std::move(completion));
}

void UIViewController::presentNow(const std::shared_ptr<UIViewController>& controller, bool animated,
                                  std::function<void()> completion) {
    auto self = sharedController();
    // The links are made before the window is looked at. A presenter outside any window therefore
    // records the presentation and calls the completion at once, but runs no appearance callbacks
    // and leaves presentationInProgress_ false.
    presented_ = controller;
    controller->presenting_ = self;
    controller->adoptPendingChildren();
    controller->loadViewIfNeeded();
    const auto pc = controller->presentationController();
    pc->presenting_ = self;
    UIWindow* window = view_ ? view_->window() : nullptr;
    if (!window) {
        if (completion) completion();
        return;
    }
    // The presenter's area in window coordinates, which is what converting to a null view gives.
    const CGRect context = view_->convertRect_toView(view_->bounds(), nullptr);
    pc->beginPresentation(*window, self, context);
    // Read once and captured by finish, so that the start and the end of the transition agree on
    // whether the presenter is covered.
    const bool covers = pc->shouldRemovePresentersView();
    const UIModalPresentationStyle style = pc->presentationStyleInUse();
    presentationInProgress_ = true;
    controller->beingPresented_ = true;
    // Both transitions begin before any view moves. When the presented view then enters the
    // window, viewWillMoveToWindow finds its controller Appearing and not Disappeared, and stays
    // out of it.
    if (covers) beginAppearanceTransition_animated(false, animated);
    controller->beginAppearanceTransition_animated(true, animated);
    pc->presentationTransitionWillBegin();
    // When the container is the window itself the view is sized and added here; otherwise the
    // presentation controller places it in a container of its own.
    if (UIView* container = pc->containerView(); container == window) {
        const UIViewRef& presentedView = controller->view();
        presentedView->setFrame(pc->frameOfPresentedViewInContainerView());
        presentedView->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
        window->addSubview(presentedView);
    } else {
        pc->placePresentedView();
    }
    // What moves on screen may be a view of the presentation controller's that differs from the
    // controller's own. Its frame is read now, while it is in its final place, because the slide
    // below shifts it.
    const UIViewRef shown = pc->presentedView() ? pc->presentedView()->sharedView() : controller->view();
    const CGRect frame = shown->frame();
    // Weak references keep the animation from prolonging the life of either controller. If one has
    // gone by the end, finish does nothing at all and the completion is not called.
    std::weak_ptr<UIViewController> weakSelf = self, weakPresented = controller;
    auto finish = [weakSelf, weakPresented, pc, covers, completion = std::move(completion)] {
        auto me = weakSelf.lock();
        auto presented = weakPresented.lock();
        if (!me || !presented) return;
        // The covered view is removed only now, so it stays visible behind the moving one. Its
        // superview and index are noted for dismissal: the second of three siblings gives index 1,
        // and going back among the remaining two, min(1, 2) puts it at 1 again.
        if (covers && me->view_ && me->view_->superview()) {
            UIView* superview = me->view_->superview();
            const auto& siblings = superview->subviews();
            me->coveredSuperview_ = superview->sharedView();
            me->covering_ = true;
            me->coveredIndex_ = static_cast<size_t>(
                std::find(siblings.begin(), siblings.end(), me->view_) - siblings.begin());
            me->view_->removeFromSuperview();
        }
        pc->presentationTransitionDidEnd(true);
        presented->endAppearanceTransition();
        presented->beingPresented_ = false;
        if (covers) me->endAppearanceTransition();
        // Must come before the status bar update, whose walk stops at a controller with a
        // presentation in progress and would otherwise miss the one just shown. It also lets the
        // completion present or dismiss again.
        me->presentationInProgress_ = false;
        me->setNeedsStatusBarAppearanceUpdate();
        if (completion) completion();
    };
    // An animator from the transitioning delegate takes the place of the slide or fade, animated or not.
    UIViewControllerAnimatedTransitioningRef animator;
    // Popovers never ask the transitioning delegate for an animator; they use the fade further
    // down.
    if (style != UIModalPresentationPopover)
        if (auto d = controller->transitioningDelegate())
            animator = d->animationControllerForPresentedController_presentingController_sourceController(controller, self, self);
    if (animator) {
        UIPlatformTransitionContext::Setup setup;
        setup.container = pc->containerView();
        setup.animated = animated;
        setup.style = style;
        setup.from = self;
        setup.to = controller;
        setup.fromInitialFrame = view_->frame();
        setup.toFinalFrame = frame;
        // The closure holds the animator, a local here, so that it lives until the transition
        // completes. finish runs first, so animationEnded comes after the appearance callbacks and
        // the completion.
        auto transitionContext = std::make_shared<UIPlatformTransitionContext>(std::move(setup), [finish, animator](bool completed) {
            finish();
            animator->animationEnded(completed);
        });
        // The animator does not handle the dimming view, so it is faded here over the animator's
        // own duration. Without animation its alpha is left alone.
        if (auto dimming = animated && pc->dimmingView() ? pc->dimmingView()->sharedView() : nullptr) {
            dimming->setAlpha(0);
            UIView::animateWithDuration_delay_options_animations_completion(
                animator->transitionDuration(transitionContext.get()), 0, UIViewAnimationOptionCurveEaseInOut, [dimming] { dimming->setAlpha(1); },
                nullptr);
        }
        animator->animateTransition(transitionContext);
        return;
    }
    if (!animated) {
        finish();
        return;
    }
    if (auto dimming = pc->dimmingView() ? pc->dimmingView()->sharedView() : nullptr) {
        dimming->setAlpha(0);
        UIView::animateWithDuration_delay_options_animations_completion(
            kPresentationDuration, 0, UIViewAnimationOptionCurveEaseInOut, [dimming] { dimming->setAlpha(1); }, nullptr);
    }
    if (controller->modalTransitionStyle() == UIModalTransitionStyleCrossDissolve || style == UIModalPresentationPopover) {
        shown->setAlpha(0);
        UIView::animateWithDuration_delay_options_animations_completion(
            kPresentationDuration, 0, UIViewAnimationOptionCurveEaseInOut, [shown] { shown->setAlpha(1); },
            [finish](bool) { finish(); });
    } else {
        // Starts the view with its top edge on the container's bottom edge. With a container 1024
        // high and a final y of 262, the offset is 762 and the start y is 262 + 762 = 1024.
        const CGFloat height = pc->containerView() ? pc->containerView()->bounds().size.height : window->bounds().size.height;
        shown->setFrame(CGRectOffset(frame, 0, height - frame.origin.y));
        UIView::animateWithDuration_delay_options_animations_completion(
            kPresentationDuration, 0, UIViewAnimationOptionCurveEaseOut, [shown, frame] { shown->setFrame(frame); },
            [finish](bool) { finish(); });
    }
}

void UIViewController::dismissViewControllerAnimated_completion(bool animated, std::function<void()> completion) {
    // A controller that presents something dismisses that, not itself. To close itself while it
    // presents another, the call has to go to its presenter.
    if (presented_) {
        dismissPresented(animated, std::move(completion));
        return;
    }
    // Otherwise the nearest presented controller among this one and its parents is dismissed, so a
    // child may close the container it sits in. If none is found nothing happens, and the
    // completion is not called.
    for (auto c = sharedController(); c; c = c->parentViewController()) {
        if (auto presenter = c->presenting_.lock()) {
            presenter->dismissPresented(animated, std::move(completion));
            return;
        }
        // A popover controller's content is presented by its popover: it goes with the popover, at
        // once (the popover's delegate is not told, as for dismissPopoverAnimated).
        if (auto popover = c->popoverPresentationController())
            if (auto owner = popover->showingPopoverController()) {
                owner->dismissPopoverAnimated(animated);
                if (completion) completion();
                return;
            }
    }
}

void UIViewController::dismissPresented(bool animated, std::function<void()> completion) {
    auto self = sharedController();
    // A reference of its own, since presented_ is reset below while the controller is still in
    // use.
    auto controller = presented_;
    if (!controller) return;
    if (presentationInProgress_) {
        NSLog("Not dismissing %@: a presentation or dismissal is under way", controller->description());
        return;
    }
    // Whatever the presented controller presents goes first, at once.
    if (controller->presented_) controller->dismissPresented(false, nullptr);
    // Reads the member and not presentationController(), which could create or replace the object.
    // It may be null, hence the checks on pc from here on.
    const auto pc = controller->presentationController_;
    UIWindow* window = controller->view_ ? controller->view_->window() : nullptr;
    // With no window there is nothing to animate: the links are undone and the completion runs at
    // once, without any appearance calls made directly from here.
    if (!window) {
        presented_.reset();
        controller->presenting_.reset();
        if (pc) pc->endPresentation();
        // The presenting view goes back where it was (it appears if that is in a window).
        if (auto superview = coveredSuperview_.lock(); covering_ && superview && view_)
            superview->insertSubview_atIndex(view_, std::min(coveredIndex_, superview->subviews().size()));
        covering_ = false;
        coveredSuperview_.reset();
        if (completion) completion();
        return;
    }
    // A presenting view whose old superview has gone cannot come back.
    const std::shared_ptr<UIView> coveredSuperview = covering_ ? coveredSuperview_.lock() : nullptr;
    const bool covered = coveredSuperview != nullptr;
    // Cleared before any callback runs, with the superview kept in a local, so that the view is
    // put back only once.
    covering_ = false;
    coveredSuperview_.reset();
    presentationInProgress_ = true;
    controller->beingDismissed_ = true;
    controller->beginAppearanceTransition_animated(false, animated);
    if (covered) {
        // Begun before the view is inserted, for the same reason as when presenting: the move into
        // the window must find the state already Appearing.
        beginAppearanceTransition_animated(true, animated);
        UIView* superview = coveredSuperview.get();
        // The window may have changed size while this view was away.
        if (superview == window) view_->setFrame(window->bounds());
        // Siblings may have gone in the meantime, so the index is capped. A noted index of 3 with
        // two subviews left gives 2, the top position.
        superview->insertSubview_atIndex(view_, std::min(coveredIndex_, superview->subviews().size()));
    }
    if (pc) pc->dismissalTransitionWillBegin();
    // Held by a shared pointer because finish still needs it after taking it out of its superview.
    const UIViewRef presentedView = pc && pc->presentedView() ? pc->presentedView()->sharedView() : controller->view_;
    const bool fades = controller->modalTransitionStyle() == UIModalTransitionStyleCrossDissolve ||
                       (pc && pc->presentationStyleInUse() == UIModalPresentationPopover);
    std::weak_ptr<UIViewController> weakSelf = self;
    // Unlike presenting, this holds the presented controller strongly: it must get its
    // viewDidDisappear even if nobody else keeps it. Only the presenter is weak, and the
    // completion runs even when that has gone.
    auto finish = [weakSelf, controller, pc, presentedView, covered, completion = std::move(completion)] {
        auto me = weakSelf.lock();
        // Removed while the controller is still Disappearing, so that leaving the window does not
        // start another transition. Its endAppearanceTransition follows below, after the
        // presenter's.
        presentedView->removeFromSuperview();
        if (pc) {
            pc->endPresentation();
            pc->dismissalTransitionDidEnd(true);
        }
        if (me && covered) me->endAppearanceTransition();
        controller->endAppearanceTransition();
        controller->beingDismissed_ = false;
        controller->presenting_.reset();
        if (me) {
            // Cleared only if it still names this controller, so that a different one set in the
            // meantime is kept.
            if (me->presented_ == controller) me->presented_.reset();
            me->presentationInProgress_ = false;
            me->setNeedsStatusBarAppearanceUpdate();
        }
        if (completion) completion();
    };
    UIViewControllerAnimatedTransitioningRef animator;
    // An animator is looked for only when pc exists, which is why the animator branch below can
    // use pc unchecked.
    if (pc && pc->presentationStyleInUse() != UIModalPresentationPopover)
        if (auto d = controller->transitioningDelegate()) animator = d->animationControllerForDismissedController(controller);
    if (animator) {
        UIPlatformTransitionContext::Setup setup;
        setup.container = presentedView->superview() ? presentedView->superview() : window;
        setup.animated = animated;
        setup.style = pc->presentationStyleInUse();
        setup.from = controller;
        setup.to = self;
        setup.fromInitialFrame = presentedView->frame();
        setup.toFinalFrame = view_ ? view_->frame() : CGRectZero;
        auto transitionContext = std::make_shared<UIPlatformTransitionContext>(std::move(setup), [finish, animator](bool completed) {
            finish();
            animator->animationEnded(completed);
        });
        if (auto dimming = animated && pc->dimmingView() ? pc->dimmingView()->sharedView() : nullptr)
            UIView::animateWithDuration_delay_options_animations_completion(
                animator->transitionDuration(transitionContext.get()), 0, UIViewAnimationOptionCurveEaseInOut, [dimming] { dimming->setAlpha(0); },
                nullptr);
        animator->animateTransition(transitionContext);
        return;
    }
    if (!animated) {
        finish();
        return;
    }
    if (auto dimming = pc && pc->dimmingView() ? pc->dimmingView()->sharedView() : nullptr)
        UIView::animateWithDuration_delay_options_animations_completion(
            kPresentationDuration, 0, UIViewAnimationOptionCurveEaseInOut, [dimming] { dimming->setAlpha(0); }, nullptr);
    if (fades) {
        UIView::animateWithDuration_delay_options_animations_completion(
            kPresentationDuration, 0, UIViewAnimationOptionCurveEaseInOut, [presentedView] { presentedView->setAlpha(0); },
            [finish](bool) { finish(); });
    } else {
        const CGFloat height = presentedView->superview() ? presentedView->superview()->bounds().size.height
                                                          : window->bounds().size.height;
        // Slides down until the top edge meets the container's bottom: in a container 768 high, a
        // view at y 84 moves by 684 and ends at 768.
        const CGRect end = CGRectOffset(presentedView->frame(), 0, height - presentedView->frame().origin.y);
        UIView::animateWithDuration_delay_options_animations_completion(
            kPresentationDuration, 0, UIViewAnimationOptionCurveEaseIn, [presentedView, end] { presentedView->setFrame(end); },
            [finish](bool) { finish(); });
    }
}

// ---- Titles and items

void UIViewController::setTitle(std::string title) {
    // Only items that already exist are updated; the accessors below give title_ to those they
    // create later. A tab bar item set from outside has its title replaced too.
    title_ = std::move(title);
    if (navigationItem_) navigationItem_->setTitle(title_);
    if (tabBarItem_) tabBarItem_->setTitle(title_);
}

const std::shared_ptr<UINavigationItem>& UIViewController::navigationItem() {
    if (!navigationItem_) {
        navigationItem_ = std::make_shared<UINavigationItem>(title_);
        // The closure holds a bare pointer to this controller, which is why the destructor removes
        // the observer. The parent is looked up at each change, so the observer stays right when
        // the controller moves to another container.
        navigationItem_->addChangeObserver(this, [this] {
            if (auto parent = parentViewController()) parent->childNavigationItemsDidChange(this);
        });
    }
    return navigationItem_;
}

const std::shared_ptr<UITabBarItem>& UIViewController::tabBarItem() {
    if (!tabBarItem_) {
        tabBarItem_ = std::make_shared<UITabBarItem>();
        tabBarItem_->setTitle(title_);
    }
    return tabBarItem_;
}

void UIViewController::setTabBarItem(std::shared_ptr<UITabBarItem> item) {
    tabBarItem_ = std::move(item);
    // Tells an item set from outside apart from one that tabBarItem() made itself, which leaves
    // the flag alone.
    tabBarItemSet_ = true;
    if (auto parent = parentViewController()) parent->childNavigationItemsDidChange(this);
}

// The animated flag is ignored; the parent is told of the change and brings its toolbar up to date
// if it shows one.
void UIViewController::setToolbarItems_animated(std::vector<std::shared_ptr<UIBarButtonItem>> items, bool) {
    toolbarItems_ = std::move(items);
    if (auto parent = parentViewController()) parent->childNavigationItemsDidChange(this);
}

namespace {
// The nearest container of class C among the parents, else among the presenting controller and its
// parents (recursively).
template <class C>
std::shared_ptr<C> enclosingController(const UIViewController& controller) {
    // Parents win over presenters: a controller inside a presented navigation controller finds
    // that one, not the one its presenter sits in.
    for (auto c = controller.parentViewController(); c; c = c->parentViewController())
        if (auto found = std::dynamic_pointer_cast<C>(c)) return found;
    if (auto presenter = controller.presentingViewController()) {
        if (auto found = std::dynamic_pointer_cast<C>(presenter)) return found;
        // Climbs one presentation per call and ends at a controller that nobody presents.
        return enclosingController<C>(*presenter);
    }
    return nullptr;
}
}  // namespace

std::shared_ptr<UINavigationController> UIViewController::navigationController() const {
    return enclosingController<UINavigationController>(*this);
}

std::shared_ptr<UITabBarController> UIViewController::tabBarController() const {
    return enclosingController<UITabBarController>(*this);
}

std::shared_ptr<UISplitViewController> UIViewController::splitViewController() const {
    // Looks at parents only, unlike the two above, so a controller presented over a split view
    // gets null here.
    for (auto c = parentViewController(); c; c = c->parentViewController())
        if (auto split = std::dynamic_pointer_cast<UISplitViewController>(c)) return split;
    return nullptr;
}

void UIViewController::setEditing_animated(bool editing, bool) { editing_ = editing; }

// ---- Orientation, status bar, traits

UIInterfaceOrientationMask UIViewController::supportedInterfaceOrientations() const {
    return UIDeviceSettings::idiom() == UIUserInterfaceIdiomPhone ? UIInterfaceOrientationMaskAllButUpsideDown
                                                                   : UIInterfaceOrientationMaskAll;
}

UIInterfaceOrientation UIViewController::preferredInterfaceOrientationForPresentation() const {
    const UIInterfaceOrientationMask mask = supportedInterfaceOrientations();
    const UIInterfaceOrientation current = interfaceOrientation();
    // Bit n of the mask stands for the orientation with value n: portrait is 1, so its bit is 1 <<
    // 1 = 2. The current orientation is kept if allowed, to spare a rotation; otherwise the first
    // allowed one in the order below is taken.
    if (mask & (UIInterfaceOrientationMask{1} << current)) return current;
    for (auto o : {UIInterfaceOrientationPortrait, UIInterfaceOrientationLandscapeRight, UIInterfaceOrientationLandscapeLeft,
                   UIInterfaceOrientationPortraitUpsideDown})
        if (mask & (UIInterfaceOrientationMask{1} << o)) return o;
    return UIInterfaceOrientationPortrait;
}

bool UIViewController::shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation orientation) const {
    return (supportedInterfaceOrientations() & (UIInterfaceOrientationMask{1} << orientation)) != 0;
}

UIInterfaceOrientation UIViewController::interfaceOrientation() const {
    return UIApplication::sharedApplication()->statusBarOrientation();
}

// Calls the children whose views lie inside this one, and then the presented controller. The
// rotation methods below recurse through it, so an override that does not call the base method
// cuts off everything beneath it.
void UIViewController::forwardRotation(const std::function<void(UIViewController&)>& call) {
    auto children = children_;
    for (auto& child : children)
        if (child->view_ && view_ && child->view_->isDescendantOfView(view_.get())) call(*child);
    if (presented_) call(*presented_);
}

void UIViewController::willRotateToInterfaceOrientation_duration(UIInterfaceOrientation orientation, double duration) {
    forwardRotation([&](UIViewController& c) { c.willRotateToInterfaceOrientation_duration(orientation, duration); });
}

void UIViewController::willAnimateRotationToInterfaceOrientation_duration(UIInterfaceOrientation orientation, double duration) {
    forwardRotation([&](UIViewController& c) { c.willAnimateRotationToInterfaceOrientation_duration(orientation, duration); });
}

void UIViewController::didRotateFromInterfaceOrientation(UIInterfaceOrientation from) {
    forwardRotation([&](UIViewController& c) { c.didRotateFromInterfaceOrientation(from); });
}

void UIViewController::viewWillTransitionToSize_duration(CGSize size, double duration) {
    // The size is handed down unchanged. A container that gives its children less than its whole
    // area has to override this to pass them their own size.
    forwardRotation([&](UIViewController& c) { c.viewWillTransitionToSize_duration(size, duration); });
}

void UIViewController::attemptRotationToDeviceOrientation() {
    UIWindow* window = UIWindow::keyWindow();
    if (!window || !window->rootViewController()) return;
    const auto device = UIDevice::currentDevice()->orientation();
    // Unknown, face up and face down fall outside this range and say nothing about how the
    // interface should turn.
    if (device < UIDeviceOrientationPortrait || device > UIDeviceOrientationLandscapeRight) return;
    // The device's landscape left is the interface's landscape right (the same number).
    const auto orientation = static_cast<UIInterfaceOrientation>(device);
    // Only a presentation that removes its presenter's view passes the decision on. Behind a sheet
    // or popover the presenter is still visible, so it goes on deciding.
    std::shared_ptr<UIViewController> front = window->rootViewController();
    while (front->presented_ && removesPresentersView(*front->presented_)) front = front->presented_;
    // The application and the front controller must both allow the orientation; one refusal is
    // enough to leave the window as it is.
    const UIInterfaceOrientationMask mask = UIApplication::sharedApplication()->supportedInterfaceOrientationsForWindow(window) &
                                            front->supportedInterfaceOrientations();
    if (!front->shouldAutorotate() || !(mask & (UIInterfaceOrientationMask{1} << orientation))) return;
    window->rotateToInterfaceOrientation_duration(orientation, 0.3);
}

void UIViewController::setNeedsStatusBarAppearanceUpdate() {
    // The status bar belongs to the key window's front-most controller, whoever asks; sheets and
    // popovers leave it to the controller behind them.
    UIWindow* window = UIWindow::keyWindow();
    if (!window || !window->rootViewController()) return;
    // The walk also stops at a controller whose presentation is in progress, so the bar keeps
    // following it until finish clears the flag and calls this again.
    std::shared_ptr<UIViewController> front = window->rootViewController();
    while (front->presented_ && !front->presentationInProgress_ && capturesStatusBar(*front->presented_)) front = front->presented_;
    auto app = UIApplication::sharedApplication();
    app->setStatusBarStyle(front->preferredStatusBarStyle());
    app->setStatusBarHidden(front->prefersStatusBarHidden());
}

UITraitCollectionRef UIViewController::traitCollection() const {
    // A view that is not loaded yet is not loaded for this; the traits for the whole screen serve
    // until then.
    if (view_) return view_->traitCollection();
    return UITraitCollection::traitsForSize(UIScreen::mainScreen()->bounds().size);
}

// ---- Responder chain and description

UIResponder* UIViewController::nextResponder() const {
    // The chain follows the views first. A controller whose view has no superview passes events to
    // its presenter, or failing that to its parent; with neither, the result is null and the chain
    // ends.
    if (view_ && view_->superview()) return view_->superview();
    if (auto presenter = presenting_.lock()) return presenter.get();
    return parent_.lock().get();
}

std::string UIViewController::description() const {
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
    return "<" + className() + ": " + address + ">";
}

// ---- The window's root

void UIViewController::installAsRoot(UIWindow& window, const std::shared_ptr<UIViewController>& oldRoot,
                                     const std::shared_ptr<UIViewController>& newRoot) {
    // No appearance transition is begun here: the views entering and leaving the window rely on
    // viewWillMoveToWindow for that. A null new root just takes the old view out and leaves the
    // status bar as it was.
    if (oldRoot == newRoot) return;
    if (oldRoot && oldRoot->view_ && oldRoot->view_->superview() == &window) oldRoot->view_->removeFromSuperview();
    if (!newRoot) return;
    newRoot->adoptPendingChildren();
    const UIViewRef& v = newRoot->view();
    v->setFrame(window.bounds());
    v->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    // Index 0 puts the root beneath whatever else the window holds, such as the views of presented
    // controllers.
    window.insertSubview_atIndex(v, 0);
    newRoot->setNeedsStatusBarAppearanceUpdate();
}

// ---- Layout guides

const std::shared_ptr<UILayoutSupport>& UIViewController::topLayoutGuide() {
    if (!topGuide_) topGuide_ = makeLayoutGuide(true);
    return topGuide_;
}

const std::shared_ptr<UILayoutSupport>& UIViewController::bottomLayoutGuide() {
    if (!bottomGuide_) bottomGuide_ = makeLayoutGuide(false);
    return bottomGuide_;
}

// Builds a guide pinned to one edge of the view and as wide as the view. Asking for a guide loads
// the view, since the guide has to belong to it before constraints can relate the two.
std::shared_ptr<UILayoutSupport> UIViewController::makeLayoutGuide(bool top) {
    const UIViewRef& v = view();
    auto guide = std::make_shared<UILayoutSupport>();
    guide->setIdentifier(top ? "UIViewControllerTopLayoutGuide" : "UIViewControllerBottomLayoutGuide");
    v->addLayoutGuide(guide);
    guide->length_ = layoutGuideLength(top);
    using C = NSLayoutConstraint;
    const NSLayoutAttribute edge = top ? NSLayoutAttributeTop : NSLayoutAttributeBottom;
    // Kept in the guide so that updateLayoutGuides can change its constant later instead of
    // replacing the constraint.
    guide->height_ = C::constraintWithItem_attribute_relatedBy_toItem_attribute_multiplier_constant(
        guide, NSLayoutAttributeHeight, NSLayoutRelationEqual, nullptr, NSLayoutAttributeNotAnAttribute, 1, guide->length_);
    v->addConstraints({
        C::constraintWithItem_attribute_relatedBy_toItem_attribute_multiplier_constant(guide, edge, NSLayoutRelationEqual, v, edge, 1, 0),
        C::constraintWithItem_attribute_relatedBy_toItem_attribute_multiplier_constant(guide, NSLayoutAttributeLeft, NSLayoutRelationEqual,
                                                                                       v, NSLayoutAttributeLeft, 1, 0),
        C::constraintWithItem_attribute_relatedBy_toItem_attribute_multiplier_constant(guide, NSLayoutAttributeWidth, NSLayoutRelationEqual,
                                                                                       v, NSLayoutAttributeWidth, 1, 0),
        guide->height_,
    });
    return guide;
}

// Measures how far the bars reach into the view from one edge. With a navigation bar ending at y
// 64, a view starting at 0 gets a top length of 64, while one starting at 64 gets 0.
CGFloat UIViewController::layoutGuideLength(bool top) const {
    if (!view_) return 0;
    const CGFloat height = view_->bounds().size.height;
    // Edges in the coordinates of the view's window (or topmost view).
    const CGFloat viewTop = view_->convertPoint_toView(CGPointMake(0, 0), nullptr).y;
    const CGFloat viewBottom = view_->convertPoint_toView(CGPointMake(0, height), nullptr).y;
    auto frameOf = [](const UIView& bar) { return bar.convertRect_toView(bar.bounds(), nullptr); };
    const auto nav = navigationController();
    CGFloat length = 0;
    if (top) {
        auto app = UIApplication::sharedApplication();
        // The smaller side is the bar's thickness whichever way its frame is turned: 1024 by 20
        // and 20 by 1024 both give 20.
        CGFloat barsBottom = app && !app->isStatusBarHidden() ? std::min(app->statusBarFrame().size.width, app->statusBarFrame().size.height) : 0;
        // A bar counts only while it is in a window; otherwise its converted frame would not share
        // coordinates with this view's edges.
        if (nav && nav.get() != this && !nav->isNavigationBarHidden() && nav->navigationBar() && nav->navigationBar()->window())
            barsBottom = std::max(barsBottom, CGRectGetMaxY(frameOf(*nav->navigationBar())));
        length = barsBottom - viewTop;
    } else {
        // Starts at the view's own bottom, so no bars means a length of 0. With the view ending at
        // 1024 and a tab bar starting at 975, the length is 49.
        CGFloat barsTop = viewBottom;
        if (nav && nav.get() != this && !nav->isToolbarHidden() && nav->toolbar() && nav->toolbar()->window())
            barsTop = std::min(barsTop, CGRectGetMinY(frameOf(*nav->toolbar())));
        const auto tabs = tabBarController();
        if (tabs && tabs.get() != this && tabs->tabBar() && !tabs->tabBar()->isHidden() && tabs->tabBar()->window())
            barsTop = std::min(barsTop, CGRectGetMinY(frameOf(*tabs->tabBar())));
        length = viewBottom - barsTop;
    }
    // A view lying wholly clear of the bars would give a negative length, which becomes 0, and one
    // only 40 high under bars reaching 64 gives 40. The inner max keeps the upper bound from
    // falling below 0, which std::clamp does not allow.
    return std::clamp<CGFloat>(length, 0, std::max<CGFloat>(height, 0));
}

// Has to run again whenever the bars or the view move, as the lengths are stored and not computed
// on reading. Guides that nobody has asked for are skipped, not created.
void UIViewController::updateLayoutGuides() {
    for (bool top : {true, false}) {
        const auto& guide = top ? topGuide_ : bottomGuide_;
        if (!guide) continue;
        guide->length_ = layoutGuideLength(top);
        guide->height_->setConstant(guide->length_);
    }
}
