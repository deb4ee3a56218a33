/*
 * Runs one modal presentation: picks the style it shows with, builds what surrounds the presented
 * view, lays that view out and takes it all down again. beginPresentation() records the window and
 * style and builds the container; placePresentedView() has somewhere to put the view only after
 * that, and endPresentation() undoes both. A container of its own is held by the window and holds
 * this controller strongly, while the controller points back weakly. Layout passes and taps on
 * that container come to the controller as calls.
 */
#include "UIKit/UIPresentationController.h"

#include <algorithm>

#include "ObjC/ObjCClass.h"
#include "UIKit/UITouch.h"
#include "UIKit/UIWindow.h"

OBJC_REGISTER_CLASS(UIPresentationController, NSObject);

// Covers the window for a presentation that has a container of its own. It holds its presentation
// controller (and whatever that asks it to keep) while it shows.
class UIPresentationContainerView : public UIView {
public:
    UIPresentationContainerView(CGRect frame, std::shared_ptr<UIPresentationController> owner, std::shared_ptr<NSObject> keepAlive)
        : UIView(frame), owner_(std::move(owner)), keepAlive_(std::move(keepAlive)) {
        setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    }
    UIView* hitTest_withEvent(CGPoint point, UIEvent* event) override {
        UIView* hit = UIView::hitTest_withEvent(point, event);
        // Null lets the search go on to the views behind. Only hits on the bare container are
        // given up, so the presented content keeps its touches.
        if (hit == this && owner_ && owner_->passesThroughAt(convertPoint_toView(point, nullptr))) return nullptr;
        return hit;
    }
    // Only touches that began on the container itself: the content's unhandled touches come up the
    // chain and stop here.
    void touchesEnded_withEvent(const UITouchSet& touches, UIEvent*) override {
        const bool outside = std::any_of(touches.begin(), touches.end(), [this](const auto& t) { return t->view() == this; });
        // The copy keeps the controller alive if the tap ends the presentation, since release()
        // clears owner_ during the call.
        if (auto owner = owner_; owner && outside) owner->containerTapped();
    }
    void layoutSubviews() override {
        // Held locally for the whole pass: a hook that tears the container down clears owner_, yet
        // the later calls still need a live controller.
        auto owner = owner_;
        if (!owner) return;
        owner->containerViewWillLayoutSubviews();
        owner->layoutContainerContents();
        owner->containerViewDidLayoutSubviews();
    }
    // Drops both references at teardown, so a container that something else still holds no longer
    // keeps the controller alive.
    void release() {
        owner_ = nullptr;
        keepAlive_ = nullptr;
    }

private:
    std::shared_ptr<UIPresentationController> owner_;
    std::shared_ptr<NSObject> keepAlive_;
};

UIPresentationController::UIPresentationController(const UIViewControllerRef& presented, const UIViewControllerRef& presenting)
    : presented_(presented), presenting_(presenting) {
    if (presented) madeFor_ = presented->modalPresentationStyle();
}

UIPresentationController::~UIPresentationController() = default;

UIWindow* UIPresentationController::window() const { return static_cast<UIWindow*>(window_.lock().get()); }

// Null unless a presentation is in use; then its own container, or the window for styles that made
// none.
UIView* UIPresentationController::containerView() const {
    if (!inUse_) return nullptr;
    if (auto c = container_.lock()) return c.get();
    return window();
}

UIView* UIPresentationController::presentedView() const {
    auto presented = presentedViewController();
    return presented ? presented->viewIfLoaded().get() : nullptr;
}

UIModalPresentationStyle UIPresentationController::presentationStyle() const {
    auto presented = presentedViewController();
    return presented ? presented->modalPresentationStyle() : madeFor_;
}

UIModalPresentationStyle UIPresentationController::adaptivePresentationStyle() const {
    UIWindow* w = window();
    // Before a presentation starts window_ is empty, so the presenting view's window is tried,
    // then the key window; with none at all, the traits are made for a zero size.
    if (!w)
        if (auto presenting = presentingViewController(); presenting && presenting->isViewLoaded())
            w = presenting->viewIfLoaded()->window();
    if (!w) w = UIWindow::keyWindow();
    const CGSize size = w ? w->bounds().size : CGSize{};
    return adaptivePresentationStyleForTraitCollection(w ? w->traitCollection() : UITraitCollection::traitsForSize(size));
}

UIModalPresentationStyle UIPresentationController::adaptivePresentationStyleForTraitCollection(const UITraitCollectionRef& traits) const {
    const UIModalPresentationStyle style = presentationStyle();
    if (style != UIModalPresentationPageSheet && style != UIModalPresentationFormSheet && style != UIModalPresentationPopover)
        return style;
    UIUserInterfaceSizeClass width = traits ? traits->horizontalSizeClass() : UIUserInterfaceSizeClassUnspecified;
    if (overrideTraits_ && overrideTraits_->horizontalSizeClass() != UIUserInterfaceSizeClassUnspecified)
        width = overrideTraits_->horizontalSizeClass();
    // Regular and unspecified widths keep the style; a page sheet in a compact width with no
    // delegate becomes full screen.
    if (width != UIUserInterfaceSizeClassCompact) return style;
    auto d = delegate();
    const UIModalPresentationStyle answer =
        d ? d->adaptivePresentationStyleForPresentationController_traitCollection(const_cast<UIPresentationController*>(this), traits)
          : UIModalPresentationFullScreen;
    return answer == UIModalPresentationNone ? style : answer;
}

bool UIPresentationController::shouldRemovePresentersView() const {
    return styleInUse_ == UIModalPresentationFullScreen || styleInUse_ == UIModalPresentationCurrentContext;
}

CGRect UIPresentationController::frameOfPresentedViewInContainerView() const {
    const UIView* container = containerView();
    const CGRect bounds = container ? container->bounds() : CGRect{};
    switch (styleInUse_) {
    case UIModalPresentationFormSheet: {
        // In 768 x 1024 bounds this gives 540 x 620 at (114, 202); in 320 x 480 bounds it shrinks
        // to fill them.
        const CGFloat w = std::min<CGFloat>(540, bounds.size.width), h = std::min<CGFloat>(620, bounds.size.height);
        return CGRectMake((bounds.size.width - w) / 2, (bounds.size.height - h) / 2, w, h);
    }
    case UIModalPresentationPageSheet: {
        // The shorter side is the width: 1024 x 768 bounds give 768 x 768 at x = 128, and portrait
        // bounds are filled.
        const CGFloat w = std::min(bounds.size.width, bounds.size.height);
        return CGRectMake((bounds.size.width - w) / 2, 0, w, bounds.size.height);
    }
    case UIModalPresentationCurrentContext:
    case UIModalPresentationOverCurrentContext: return contextFrame_;
    default: return bounds;
    }
}

void UIPresentationController::makeContainer(UIWindow& window, std::shared_ptr<NSObject> keepAlive) {
    // shared_from_this() needs a controller already owned by a shared_ptr, so a container cannot
    // be made from a constructor.
    auto self = std::static_pointer_cast<UIPresentationController>(shared_from_this());
    auto container = std::make_shared<UIPresentationContainerView>(window.bounds(), self, std::move(keepAlive));
    // container_ is weak, so the window's hold from addSubview() is what keeps the container alive
    // after this returns.
    container_ = container;
    window.addSubview(container);
}

void UIPresentationController::buildContainer(UIWindow& window) {
    switch (styleInUse_) {
    case UIModalPresentationPageSheet:
    case UIModalPresentationFormSheet:
        makeContainer(window, nullptr);
        dimming_ = std::make_shared<UIView>(window.bounds());
        dimming_->setBackgroundColor(UIColor::colorWithWhite_alpha(0, 0.4));
        // Added before the presented view, so it lies behind it.
        containerView()->addSubview(dimming_);
        break;
    case UIModalPresentationPopover:
    case UIModalPresentationCustom: makeContainer(window, nullptr); break;
    default: break;
    }
}

void UIPresentationController::placePresentedView() {
    UIView* container = containerView();
    auto presented = presentedViewController();
    if (!container || !presented) return;
    const UIViewRef& v = presented->view();
    v->setFrame(frameOfPresentedViewInContainerView());
    v->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    container->addSubview(v);
}

void UIPresentationController::layoutContainerContents() {
    UIView* container = containerView();
    if (dimming_ && container) dimming_->setFrame(container->bounds());
    if (UIView* shown = presentedView(); shown && container && shown->superview() == container)
        shown->setFrame(frameOfPresentedViewInContainerView());
}

void UIPresentationController::tearDownContainer() {
    if (UIView* shown = presentedView()) shown->removeFromSuperview();
    if (dimming_) dimming_->removeFromSuperview();
    dimming_ = nullptr;
    if (auto container = container_.lock()) {
        container->removeFromSuperview();
        static_cast<UIPresentationContainerView*>(container.get())->release();
    }
    container_.reset();
}

void UIPresentationController::beginPresentation(UIWindow& window, const UIViewControllerRef& presenting, CGRect contextFrame) {
    presenting_ = presenting;
    window_ = window.sharedView();
    // Must be set before buildContainer(), which reaches the new container through
    // containerView(), null while this is false.
    inUse_ = true;
    contextFrame_ = contextFrame;
    styleInUse_ = adaptivePresentationStyleForTraitCollection(window.traitCollection());
    buildContainer(window);
}

void UIPresentationController::endPresentation() {
    // The container may hold the last reference to this controller, and tearing it down drops
    // that; keep holds it for the lines that follow.
    auto keep = shared_from_this();
    tearDownContainer();
    inUse_ = false;
    window_.reset();
}
