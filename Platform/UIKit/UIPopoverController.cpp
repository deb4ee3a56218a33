#include "UIKit/UIPopoverController.h"

#include <algorithm>
#include <functional>

#include "ObjC/ObjCClass.h"
#include "UIKit/UIBarButtonItem.h"
#include "UIKit/UINavigationBar.h"
#include "UIKit/UIToolbar.h"
#include "UIKit/UITouch.h"
#include "UIKit/UIWindow.h"

OBJC_REGISTER_CLASS(UIPopoverController, NSObject);

namespace {
constexpr CGFloat kEdge = 10;
constexpr CGFloat kArrow = 13;

// Covers the window: taps outside the panel go to the popover, except over pass-through views. It
// holds the popover while it shows.
class PopoverContainerView : public UIView {
public:
    PopoverContainerView(CGRect frame, std::shared_ptr<UIPopoverController> owner)
        : UIView(frame), owner_(std::move(owner)) {
        setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    }
    UIView* hitTest_withEvent(CGPoint point, UIEvent* event) override {
        UIView* hit = UIView::hitTest_withEvent(point, event);
        if (hit != this || !owner_) return hit;
        for (auto& v : owner_->passthroughViews())
            if (v && v->window() == window() && v->pointInside_withEvent(v->convertPoint_fromView(point, this), event))
                return nullptr;
        return this;
    }
    // Only touches that began outside the panel: the content's unhandled touches come up the chain.
    void touchesEnded_withEvent(const UITouchSet& touches, UIEvent*) override {
        const bool outside = std::any_of(touches.begin(), touches.end(), [this](const auto& t) { return t->view() == this; });
        if (auto owner = owner_; owner && outside) owner->outsideTapped();
    }
    void release() { owner_ = nullptr; }

private:
    std::shared_ptr<UIPopoverController> owner_;
};

UIView* viewShowingItem(UIView* root, const UIBarButtonItem* item) {
    if (auto* bar = dynamic_cast<UINavigationBar*>(root))
        if (UIView* v = bar->viewForItem(item)) return v;
    if (auto* bar = dynamic_cast<UIToolbar*>(root))
        if (UIView* v = bar->viewForItem(item)) return v;
    for (auto& s : root->subviews())
        if (UIView* v = viewShowingItem(s.get(), item)) return v;
    return nullptr;
}
} // namespace

UIPopoverController::UIPopoverController(UIViewControllerRef contentViewController)
    : content_(std::move(contentViewController)) {}

UIPopoverController::~UIPopoverController() = default;

void UIPopoverController::setContentViewController_animated(UIViewControllerRef controller, bool) {
    if (controller == content_) return;
    if (panel_ && content_ && content_->isViewLoaded()) content_->viewIfLoaded()->removeFromSuperview();
    content_ = std::move(controller);
    if (panel_ && content_) {
        const UIViewRef& v = content_->view();
        v->setFrame(panel_->bounds());
        v->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
        panel_->addSubview(v);
    }
}

CGSize UIPopoverController::popoverContentSize() const {
    if (contentSize_.width > 0 && contentSize_.height > 0) return contentSize_;
    if (content_) {
        const CGSize preferred = content_->preferredContentSize();
        if (preferred.width > 0 && preferred.height > 0) return preferred;
    }
    return {320, 480};
}

void UIPopoverController::setPopoverContentSize_animated(CGSize size, bool) { contentSize_ = size; }

void UIPopoverController::presentPopoverFromRect_inView_permittedArrowDirections_animated(CGRect rect, UIView* view,
                                                                                         UIPopoverArrowDirection directions,
                                                                                         bool) {
    UIWindow* window = view ? view->window() : nullptr;
    if (!window) window = UIWindow::keyWindow();
    if (!window || !content_) return;
    const CGRect anchor = view && view->window() ? view->convertRect_toView(rect, nullptr) : rect;
    auto self = std::static_pointer_cast<UIPopoverController>(shared_from_this());
    if (!container_) {
        container_ = std::make_shared<PopoverContainerView>(window->bounds(), self);
        panel_ = std::make_shared<UIView>();
        panel_->setBackgroundColor(UIColor::whiteColor());
        panel_->layer()->setCornerRadius(13);
        panel_->setClipsToBounds(true);
        container_->addSubview(panel_);
        place(anchor, directions);
        const UIViewRef& v = content_->view();
        v->setFrame(panel_->bounds());
        v->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
        panel_->addSubview(v);
        window->addSubview(container_);
    } else {
        if (container_->window() != window) window->addSubview(container_);
        place(anchor, directions);
    }
}

void UIPopoverController::presentPopoverFromBarButtonItem_permittedArrowDirections_animated(
    const std::shared_ptr<UIBarButtonItem>& item, UIPopoverArrowDirection directions, bool animated) {
    UIWindow* window = UIWindow::keyWindow();
    if (!window) return;
    UIView* shown = item ? viewShowingItem(window, item.get()) : nullptr;
    if (shown)
        presentPopoverFromRect_inView_permittedArrowDirections_animated(shown->bounds(), shown, directions, animated);
    else
        presentPopoverFromRect_inView_permittedArrowDirections_animated(CGRectMake(window->bounds().size.width / 2, 0, 0, 0),
                                                                        window, directions, animated);
}

void UIPopoverController::place(CGRect a, UIPopoverArrowDirection directions) {
    const CGSize bounds = container_->bounds().size;
    CGSize size = popoverContentSize();
    size.width = std::min(size.width, std::max<CGFloat>(bounds.width - 2 * kEdge, 0));
    size.height = std::min(size.height, std::max<CGFloat>(bounds.height - 2 * kEdge, 0));
    if (!(directions & UIPopoverArrowDirectionAny)) directions = UIPopoverArrowDirectionAny;
    // Room on each side of the anchor, in the order tried: below (arrow up), above, right (arrow
    // left), left (arrow right).
    const struct {
        UIPopoverArrowDirection arrow;
        CGFloat room, need;
    } sides[] = {
        {UIPopoverArrowDirectionUp, bounds.height - kEdge - (CGRectGetMaxY(a) + kArrow), size.height},
        {UIPopoverArrowDirectionDown, CGRectGetMinY(a) - kArrow - kEdge, size.height},
        {UIPopoverArrowDirectionLeft, bounds.width - kEdge - (CGRectGetMaxX(a) + kArrow), size.width},
        {UIPopoverArrowDirectionRight, CGRectGetMinX(a) - kArrow - kEdge, size.width},
    };
    arrow_ = UIPopoverArrowDirectionUnknown;
    CGFloat best = -1e9;
    for (const auto& side : sides) {
        if (!(directions & side.arrow)) continue;
        if (side.room >= side.need) {
            arrow_ = side.arrow;
            break;
        }
        if (side.room - side.need > best) best = side.room - side.need, arrow_ = side.arrow;
    }
    auto clampX = [&](CGFloat x) { return std::clamp<CGFloat>(x, kEdge, std::max(kEdge, bounds.width - kEdge - size.width)); };
    auto clampY = [&](CGFloat y) { return std::clamp<CGFloat>(y, kEdge, std::max(kEdge, bounds.height - kEdge - size.height)); };
    CGPoint origin{};
    switch (arrow_) {
    case UIPopoverArrowDirectionUp: origin = {clampX(CGRectGetMidX(a) - size.width / 2), clampY(CGRectGetMaxY(a) + kArrow)}; break;
    case UIPopoverArrowDirectionDown: origin = {clampX(CGRectGetMidX(a) - size.width / 2), clampY(CGRectGetMinY(a) - kArrow - size.height)}; break;
    case UIPopoverArrowDirectionLeft: origin = {clampX(CGRectGetMaxX(a) + kArrow), clampY(CGRectGetMidY(a) - size.height / 2)}; break;
    default: origin = {clampX(CGRectGetMinX(a) - kArrow - size.width), clampY(CGRectGetMidY(a) - size.height / 2)}; break;
    }
    panel_->setFrame(CGRectMake(origin.x, origin.y, size.width, size.height));
}

void UIPopoverController::dismissPopoverAnimated(bool) {
    if (!container_) return;
    auto keep = shared_from_this();
    auto container = std::move(container_);
    container_ = nullptr;
    container->removeFromSuperview();
    if (content_ && content_->isViewLoaded() && content_->viewIfLoaded()->superview() == panel_.get())
        content_->viewIfLoaded()->removeFromSuperview();
    panel_ = nullptr;
    arrow_ = UIPopoverArrowDirectionUnknown;
    static_cast<PopoverContainerView*>(container.get())->release();
}

void UIPopoverController::outsideTapped() {
    auto keep = shared_from_this();
    auto d = delegate();
    if (d && !d->popoverControllerShouldDismissPopover(this)) return;
    dismissPopoverAnimated(true);
    if (d) d->popoverControllerDidDismissPopover(this);
}
