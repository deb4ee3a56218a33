/*
 * Shows a presented controller's view in a panel beside an anchor, for an ordinary presentation or
 * for a UIPopoverController, which enters through showForPopoverController() and leaves through
 * hideForPopoverController(). On both routes placePresentedView() builds the panel inside a
 * container: a plain one that draws its own arrow, or a bare one holding a chrome view. From then
 * on placePanel() works out the position: it finds the anchor, asks placementFor() for a frame and
 * arrow, and applies them. The anchor setters call it too, and it does nothing until a panel and
 * container exist. Adapted styles go to the base class.
 */
#include "UIKit/UIPopoverPresentationController.h"

#include <algorithm>

#include "ObjC/ObjCClass.h"
#include "QuartzCore/CABackdropLayer.h"
#include "UIKit/UIBarButtonItem.h"
#include "UIKit/UIBezierPath.h"
#include "UIKit/UINavigationBar.h"
#include "UIKit/UIPopoverController.h"
#include "UIKit/UIToolbar.h"
#include "UIKit/UIWindow.h"

OBJC_REGISTER_CLASS(UIPopoverPresentationController, UIPresentationController);

namespace {
// The margin at each window edge, so a panel can be at most 20 points narrower and shorter than
// the window.
constexpr CGFloat kEdge = 10;
constexpr CGFloat kArrow = 13; // the arrow's height: the gap it fills between the anchor and the panel
// Twice the height, which gives the arrow a right-angled tip.
constexpr CGFloat kArrowBase = 26;
// Also keeps the arrow's base off the rounded part of the panel's edge.
constexpr CGFloat kCorner = 13;
constexpr CGFloat kClearStyleBlur = 12; // the clear style's blur of what lies behind the panel

// The plain panel's arrow: a triangle in the panel's colour, its base on the panel's edge and its tip
// toward the anchor.
class PopoverArrowView : public UIView {
public:
    // Nothing is painted outside the triangle, so what lies behind shows there.
    PopoverArrowView() {
        setOpaque(false);
        setBackgroundColor(nullptr);
    }
    void set(UIPopoverArrowDirection direction, const std::shared_ptr<UIColor>& color) {
        direction_ = direction;
        color_ = color;
        setNeedsDisplay();
    }
    // The tip is the middle of the side facing the anchor and the base is the whole opposite side.
    // For an up arrow of 26 x 13 the points are (13, 0), (26, 13) and (0, 13). Without a colour or
    // a single known direction nothing is drawn.
    void drawRect(CGRect) override {
        if (!color_) return;
        const CGRect b = bounds();
        const CGFloat w = b.size.width, h = b.size.height;
        auto path = UIBezierPath::bezierPath();
        switch (direction_) {
        case UIPopoverArrowDirectionUp: path->moveToPoint({w / 2, 0}), path->addLineToPoint({w, h}), path->addLineToPoint({0, h}); break;
        case UIPopoverArrowDirectionDown: path->moveToPoint({w / 2, h}), path->addLineToPoint({0, 0}), path->addLineToPoint({w, 0}); break;
        case UIPopoverArrowDirectionLeft: path->moveToPoint({0, h / 2}), path->addLineToPoint({w, 0}), path->addLineToPoint({w, h}); break;
        case UIPopoverArrowDirectionRight: path->moveToPoint({w, h / 2}), path->addLineToPoint({0, h}), path->addLineToPoint({0, 0}); break;
        default: return;
        }
        path->closePath();
        color_->setFill();
        path->fill();
    }

private:
    UIPopoverArrowDirection direction_ = UIPopoverArrowDirectionUnknown;
    std::shared_ptr<UIColor> color_;
};

// The plain panel clips its content to its rounded corners, so its arrow is a sibling just behind it
// that fades, hides and leaves with it.
class PopoverPanelView : public UIView {
public:
    // Its layer can blur what lies behind it (the clear style).
    PopoverPanelView() : UIView(CGRectZero, std::make_shared<CABackdropLayer>()) {}
    // Owned by the panel but placed in the panel's superview, so changes to the panel don't reach
    // it by themselves; the overrides below pass them on.
    std::shared_ptr<PopoverArrowView> arrow = std::make_shared<PopoverArrowView>();
    void setAlpha(CGFloat alpha) override {
        UIView::setAlpha(alpha);
        arrow->setAlpha(alpha);
    }
    void setHidden(bool hidden) override {
        UIView::setHidden(hidden);
        arrow->setHidden(hidden);
    }
    // Runs both when the panel joins a view and when it leaves one, so the arrow follows it in
    // either case.
    void didMoveToSuperview() override {
        UIView::didMoveToSuperview();
        if (UIView* parent = superview()) parent->insertSubview_belowSubview(arrow, this);
        else arrow->removeFromSuperview();
    }
    // The arrow for a panel at `frame` whose anchor is `anchor`, both in the superview's coordinates.
    void placeArrow(UIPopoverArrowDirection direction, CGRect frame, CGRect anchor, const std::shared_ptr<UIColor>& color) {
        const CGFloat half = kArrowBase / 2;
        // Keeps the arrow's centre 26 points (corner plus half the base) from both ends of the
        // edge. With a panel from 10 to 330 and an anchor centred at 20, the arrow's centre
        // becomes 36. On an edge shorter than 52 points both limits turn into the midpoint, which
        // keeps the lower limit from passing the upper one, as std::clamp requires.
        auto along = [half](CGFloat centre, CGFloat lo, CGFloat hi) {
            return std::clamp(centre, std::min(lo + kCorner + half, (lo + hi) / 2), std::max(hi - kCorner - half, (lo + hi) / 2));
        };
        CGRect r = CGRectZero;
        // The arrow fills the strip just outside the panel's edge: for a panel whose top is at
        // 153, an up arrow covers 140 to 153. Any other direction leaves an empty frame.
        switch (direction) {
        case UIPopoverArrowDirectionUp:
            r = CGRectMake(along(CGRectGetMidX(anchor), CGRectGetMinX(frame), CGRectGetMaxX(frame)) - half, CGRectGetMinY(frame) - kArrow,
                           kArrowBase, kArrow);
            break;
        case UIPopoverArrowDirectionDown:
            r = CGRectMake(along(CGRectGetMidX(anchor), CGRectGetMinX(frame), CGRectGetMaxX(frame)) - half, CGRectGetMaxY(frame), kArrowBase,
                           kArrow);
            break;
        case UIPopoverArrowDirectionLeft:
            r = CGRectMake(CGRectGetMinX(frame) - kArrow, along(CGRectGetMidY(anchor), CGRectGetMinY(frame), CGRectGetMaxY(frame)) - half,
                           kArrow, kArrowBase);
            break;
        case UIPopoverArrowDirectionRight:
            r = CGRectMake(CGRectGetMaxX(frame), along(CGRectGetMidY(anchor), CGRectGetMinY(frame), CGRectGetMaxY(frame)) - half, kArrow,
                           kArrowBase);
            break;
        default: break;
        }
        arrow->setFrame(r);
        arrow->set(direction, color);
    }
};

// Searches depth first and returns the first view found. A bar that doesn't show the item is still
// searched through its subviews. The result is a plain pointer into the view tree, so use it
// before the tree changes.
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

UIPopoverPresentationController::UIPopoverPresentationController(const UIViewControllerRef& presented,
                                                                 const UIViewControllerRef& presenting)
    : UIPresentationController(presented, presenting) {}

UIPopoverPresentationController::~UIPopoverPresentationController() = default;

// Like the other anchor setters, it can be called before the popover shows: the value is only
// stored then, and the first placement reads it.
void UIPopoverPresentationController::setSourceView(UIView* view) {
    sourceView_ = view ? view->sharedView() : nullptr;
    placePanel();
}

void UIPopoverPresentationController::setSourceRect(CGRect rect) {
    sourceRect_ = rect;
    placePanel();
}

// While an item is set it takes precedence over the source view and rectangle; pass nullptr to go
// back to those.
void UIPopoverPresentationController::setBarButtonItem(std::shared_ptr<UIBarButtonItem> item) {
    barButtonItem_ = std::move(item);
    placePanel();
}

void UIPopoverPresentationController::setPermittedArrowDirections(UIPopoverArrowDirection directions) {
    permitted_ = directions;
    placePanel();
}

void UIPopoverPresentationController::setBackgroundColor(std::shared_ptr<UIColor> color) {
    backgroundColor_ = std::move(color);
    applyPanelLook();
}

void UIPopoverPresentationController::_setPopoverBackgroundStyle(int64_t style) {
    backgroundStyle_ = style;
    applyPanelLook();
}

void UIPopoverPresentationController::applyPanelLook() {
    // A chrome view paints its own background, so neither the colour nor the style applies to its
    // panel.
    if (!panel_ || backgroundView_) return;
    // A colour set by the caller wins over the style and leaves the blur at 0.
    UIColorRef color = backgroundColor_;
    CGFloat blur = 0;
    if (!color) {
        switch (backgroundStyle_) {
        case UIPopoverBackgroundStyleClear:
            color = UIColor::colorWithWhite_alpha(1, 0.45);
            blur = kClearStyleBlur;
            break;
        case UIPopoverBackgroundStyleCream: color = UIColor::colorWithRed_green_blue_alpha(0.98, 0.96, 0.89, 1); break;
        case UIPopoverBackgroundStyleDark:
            color = UIColor::colorWithRed_green_blue_alpha(0.11, 0.11, 0.12, 0.8);
            blur = kClearStyleBlur;
            break;
        default: color = UIColor::whiteColor(); break;
        }
    }
    panel_->setBackgroundColor(color);
    // The cast relies on the check at the top: a panel without a chrome view is a
    // PopoverPanelView, whose layer is created as a CABackdropLayer.
    static_cast<CABackdropLayer&>(*panel_->layer()).setBlurRadius(blur);
    // The arrow copies the panel's colour during placement, so a new colour needs a new placement.
    placePanel();
}

void UIPopoverPresentationController::setDelegate(const std::shared_ptr<UIPopoverPresentationControllerDelegate>& d) {
    popoverDelegate_ = d;
    UIPresentationController::setDelegate(d);
}

CGSize UIPopoverPresentationController::panelSize() const {
    // The popover controller's size counts only while it is the one showing the panel. The result
    // isn't limited to the window here; placementFor() does that.
    if (owner_ && ownerContentSize_.width > 0 && ownerContentSize_.height > 0) return ownerContentSize_;
    if (auto presented = presentedViewController()) {
        const CGSize preferred = presented->preferredContentSize();
        if (preferred.width > 0 && preferred.height > 0) return preferred;
    }
    return {320, 480};
}

// Tries the bar button item, then the source view, then the bare rectangle. The result is in
// window coordinates, except that without a window the rectangle comes back as it was set.
CGRect UIPopoverPresentationController::anchorInWindow() const {
    UIWindow* w = window();
    if (!w) return sourceRect_;
    if (barButtonItem_) {
        if (UIView* shown = viewShowingItem(w, barButtonItem_.get())) return shown->convertRect_toView(shown->bounds(), nullptr);
        // An empty rectangle in the middle of the top edge, (160, 0) in a window 320 wide, so the
        // panel hangs centred below it.
        return CGRectMake(w->bounds().size.width / 2, 0, 0, 0);
    }
    auto view = sourceView();
    // A source view in another window is ignored, since its converted rectangle would be in that
    // window's coordinates.
    if (view && view->window() == w) return view->convertRect_toView(sourceRect_, nullptr);
    return sourceRect_;
}

// Picks a side, centres the panel on the anchor along that side, then pushes it inside the
// margins. With a 400 x 800 window, an anchor at (180, 100) of 40 x 40 and a 320 x 480 panel, the
// room below is 800 - 10 - 153 = 637, so the arrow points up and the frame is (40, 153, 320, 480).
UIPopoverPresentationController::Placement UIPopoverPresentationController::placementFor(CGRect a, CGSize bounds, CGSize size,
                                                                                     UIPopoverArrowDirection directions) {
    // Shrunk first, so the room tests and limits below use the size the panel will really have. A
    // window under 20 points gives 0, not a negative size.
    size.width = std::min(size.width, std::max<CGFloat>(bounds.width - 2 * kEdge, 0));
    size.height = std::min(size.height, std::max<CGFloat>(bounds.height - 2 * kEdge, 0));
    // A mask with none of the four directions, such as 0, would leave no side to choose, so it
    // means any.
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
    UIPopoverArrowDirection arrow = UIPopoverArrowDirectionUnknown;
    // Lower than any realistic shortfall, so the first permitted side is always taken as a
    // candidate.
    CGFloat best = -1e9;
    for (const auto& side : sides) {
        if (!(directions & side.arrow)) continue;
        // The first side that fits ends the search, even when a later one has more room.
        if (side.room >= side.need) {
            arrow = side.arrow;
            break;
        }
        // Without a fit, the side with the smallest shortfall wins, and a tie goes to the earlier
        // side. If the anchor above sat at y 400, below would lack 143 points and above 103, so
        // the panel would go above.
        if (side.room - side.need > best) best = side.room - side.need, arrow = side.arrow;
    }
    // The inner max keeps the upper limit from dropping below kEdge in a tiny window. The margins
    // win over the gap to the anchor: when no side fits, the panel may cover the anchor.
    auto clampX = [&](CGFloat x) { return std::clamp<CGFloat>(x, kEdge, std::max(kEdge, bounds.width - kEdge - size.width)); };
    auto clampY = [&](CGFloat y) { return std::clamp<CGFloat>(y, kEdge, std::max(kEdge, bounds.height - kEdge - size.height)); };
    CGPoint origin{};
    // The default case is the right-pointing arrow, with the panel to the left of the anchor.
    switch (arrow) {
    case UIPopoverArrowDirectionUp: origin = {clampX(CGRectGetMidX(a) - size.width / 2), clampY(CGRectGetMaxY(a) + kArrow)}; break;
    case UIPopoverArrowDirectionDown: origin = {clampX(CGRectGetMidX(a) - size.width / 2), clampY(CGRectGetMinY(a) - kArrow - size.height)}; break;
    case UIPopoverArrowDirectionLeft: origin = {clampX(CGRectGetMaxX(a) + kArrow), clampY(CGRectGetMidY(a) - size.height / 2)}; break;
    default: origin = {clampX(CGRectGetMinX(a) - kArrow - size.width), clampY(CGRectGetMidY(a) - size.height / 2)}; break;
    }
    return {CGRectMake(origin.x, origin.y, size.width, size.height), arrow};
}

// Recomputes everything from the current anchor, size and directions, so it can be called again at
// any time. The anchor's window coordinates are used directly in the container, which therefore
// has to share the window's origin.
void UIPopoverPresentationController::placePanel() {
    UIView* container = containerView();
    if (!panel_ || !container) return;
    const CGRect anchor = anchorInWindow();
    const Placement p = placementFor(anchor, container->bounds().size, panelSize(), permitted_);
    // Kept for arrowDirection() and frameOfPresentedViewInContainerView(), which answer without
    // placing again.
    arrow_ = p.arrow;
    panelFrame_ = p.frame;
    panel_->setFrame(p.frame);
    // The panel's type tells the two looks apart: a plain panel needs only its arrow placed, while
    // the rest is for the chrome view.
    if (auto* plain = dynamic_cast<PopoverPanelView*>(panel_.get())) {
        plain->placeArrow(p.arrow, p.frame, anchor, panel_->backgroundColor());
        return;
    }
    if (!backgroundView_) return;
    // The chrome reaches over the arrow's side by the arrow's height.
    const CGFloat h = backgroundView_->arrowHeight();
    const CGSize size = p.frame.size;
    CGRect chrome = CGRectMake(0, 0, size.width, size.height);
    CGFloat offset = 0;
    // The frame is in the panel's coordinates, so an arrow on the top or left starts at a negative
    // position. A 300 x 200 panel with an arrow height of 20 pointing up gives (0, -20, 300, 220).
    switch (p.arrow) {
    case UIPopoverArrowDirectionUp: chrome = CGRectMake(0, -h, size.width, size.height + h); break;
    case UIPopoverArrowDirectionDown: chrome = CGRectMake(0, 0, size.width, size.height + h); break;
    case UIPopoverArrowDirectionLeft: chrome = CGRectMake(-h, 0, size.width + h, size.height); break;
    default: chrome = CGRectMake(0, 0, size.width + h, size.height); break;
    }
    // Negative when the anchor lies left of or above the panel's centre: an anchor centred at 60
    // with a panel from 10 to 330 gives 60 - 170 = -110. Unlike the plain arrow's position, it
    // isn't limited near the corners.
    if (p.arrow == UIPopoverArrowDirectionUp || p.arrow == UIPopoverArrowDirectionDown)
        offset = CGRectGetMidX(anchor) - CGRectGetMidX(p.frame);
    else
        offset = CGRectGetMidY(anchor) - CGRectGetMidY(p.frame);
    backgroundView_->setFrame(chrome);
    backgroundView_->setArrowDirection(p.arrow);
    backgroundView_->setArrowOffset(offset);
    // The insets are read after the arrow is set, so an override may depend on its direction.
    // During the first placement the content isn't in the panel yet, and placePresentedView()
    // sizes it instead.
    if (auto presented = presentedViewController(); presented && presented->isViewLoaded() &&
                                                    presented->viewIfLoaded()->superview() == panel_.get())
        presented->viewIfLoaded()->setFrame(UIEdgeInsetsInsetRect(panel_->bounds(), backgroundView_->contentViewInsets()));
}

// The panel stands for the content's own view while it exists, so whatever is done to the
// presented view affects the background and content together.
UIView* UIPopoverPresentationController::presentedView() const {
    if (panel_) return panel_.get();
    return UIPresentationController::presentedView();
}

// The stored frame means something only once a panel has been placed, hence the check for one.
CGRect UIPopoverPresentationController::frameOfPresentedViewInContainerView() const {
    if (styleInUse_ == UIModalPresentationPopover && panel_) return panelFrame_;
    return UIPresentationController::frameOfPresentedViewInContainerView();
}

void UIPopoverPresentationController::buildContainer(UIWindow& window) {
    if (styleInUse_ != UIModalPresentationPopover) {
        UIPresentationController::buildContainer(window);
        return;
    }
    auto keep = shared_from_this();
    // Told before the container and panel exist, so an anchor the delegate sets here is simply
    // stored and used by the first placement. A popover controller's show doesn't pass through
    // here.
    if (auto d = delegate()) d->prepareForPopoverPresentation(this);
    makeContainer(window, nullptr);
}

void UIPopoverPresentationController::placePresentedView() {
    UIView* container = containerView();
    auto presented = presentedViewController();
    if (styleInUse_ != UIModalPresentationPopover || !container || !presented) {
        UIPresentationController::placePresentedView();
        return;
    }
    // Made anew for each showing. A class whose object isn't a UIPopoverBackgroundView gives
    // nullptr here, and the plain panel is used.
    backgroundView_ = backgroundViewClass_ ? std::dynamic_pointer_cast<UIPopoverBackgroundView>(backgroundViewClass_->make()) : nullptr;
    if (backgroundView_) {
        // Left without clipping, because the chrome reaches past the panel's edge to draw its
        // arrow.
        panel_ = std::make_shared<UIView>();
        panel_->addSubview(backgroundView_);
    } else {
        panel_ = std::make_shared<PopoverPanelView>();
        panel_->layer()->setCornerRadius(kCorner);
        panel_->setClipsToBounds(true);
    }
    // While the panel shows, a screen reader reads it alone, whoever showed it (a presentation or a
    // popover controller).
    panel_->setAccessibilityViewIsModal(true);
    // Joining the container also inserts the plain panel's arrow behind it.
    container->addSubview(panel_);
    applyPanelLook();
    // May load the content's view, and with it change the preferred size, so the placement comes
    // after this.
    const UIViewRef& v = presented->view();
    v->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    // Needed even after applyPanelLook(), which returns early for a chrome view and ran before the
    // content's view was asked for.
    placePanel();
    // Sized before it is added, so the content joins the panel with its final frame; the
    // autoresizing mask then follows later changes.
    v->setFrame(backgroundView_ ? UIEdgeInsetsInsetRect(panel_->bounds(), backgroundView_->contentViewInsets()) : panel_->bounds());
    panel_->addSubview(v);
}

void UIPopoverPresentationController::layoutContainerContents() {
    if (panel_) {
        placePanel();
        return;
    }
    UIPresentationController::layoutContainerContents();
}

void UIPopoverPresentationController::tearDownContainer() {
    auto keep = shared_from_this();
    // Taken out of the member first, so that anything run by the removals below finds no panel and
    // placePanel() does nothing.
    auto panel = std::move(panel_);
    panel_ = nullptr;
    if (panel) panel->removeFromSuperview();
    // The content's view is removed only if it is still in this panel; one that has been moved
    // elsewhere is left there.
    if (auto presented = presentedViewController(); presented && presented->isViewLoaded() && panel &&
                                                    presented->viewIfLoaded()->superview() == panel.get())
        presented->viewIfLoaded()->removeFromSuperview();
    arrow_ = UIPopoverArrowDirectionUnknown;
    backgroundView_ = nullptr;
    UIPresentationController::tearDownContainer();
}

// The point is in window coordinates and is converted for each view. Null entries and views in
// other windows are skipped.
bool UIPopoverPresentationController::passesThroughAt(CGPoint point) const {
    if (!panel_) return false;
    for (auto& v : passthrough_)
        if (v && v->window() == window() && v->pointInside_withEvent(v->convertPoint_fromView(point, nullptr), nullptr)) return true;
    return false;
}

void UIPopoverPresentationController::outsideTapped() {
    auto keep = shared_from_this();
    // When a popover controller shows the panel, its delegate decides and this object's popover
    // delegate isn't asked. The local reference keeps the controller alive through the call.
    if (owner_) {
        auto owner = owner_->shared_from_this();
        owner_->outsideTapped();
        return;
    }
    auto presenting = presentingViewController();
    if (!panel_ || !presenting) return;
    if (auto d = delegate(); d && !d->popoverPresentationControllerShouldDismissPopover(this)) return;
    // The completion holds this object weakly, so a pending dismissal doesn't extend its life, and
    // it looks the delegate up again when it runs.
    std::weak_ptr<UIPopoverPresentationController> weakSelf =
        std::static_pointer_cast<UIPopoverPresentationController>(shared_from_this());
    presenting->dismissViewControllerAnimated_completion(true, [weakSelf] {
        auto me = weakSelf.lock();
        if (!me) return;
        if (auto d = me->delegate()) d->popoverPresentationControllerDidDismissPopover(me.get());
    });
}

void UIPopoverPresentationController::showForPopoverController(UIWindow& window, const std::shared_ptr<UIPopoverController>& owner) {
    // Already open for a popover controller: the container moves to the new window if that
    // differs, and the existing panel is placed again instead of being rebuilt.
    if (owner_ && inUse_) {
        if (UIView* container = containerView(); container && container->window() != &window)
            window.addSubview(container->sharedView());
        window_ = window.sharedView();
        placePanel();
        return;
    }
    // An ordinary presentation is using this object, so the request is ignored.
    if (inUse_) return;
    // These fields come before the two calls below, which read them: the style selects the popover
    // branch in placePresentedView(), the window locates the anchor and the owner makes its
    // content size count. owner_ is a plain pointer; the container is given the shared one.
    owner_ = owner.get();
    window_ = window.sharedView();
    inUse_ = true;
    styleInUse_ = UIModalPresentationPopover;
    makeContainer(window, owner);
    placePresentedView();
}

std::shared_ptr<UIPopoverController> UIPopoverPresentationController::showingPopoverController() const {
    return owner_ ? std::static_pointer_cast<UIPopoverController>(owner_->shared_from_this()) : nullptr;
}

void UIPopoverPresentationController::hideForPopoverController() {
    // Does nothing for an ordinary presentation, which has no owner and must be dismissed by its
    // presenting controller.
    if (!owner_) return;
    auto keep = shared_from_this();
    endPresentation();
    // Cleared last, so code that runs while the presentation ends can still find the popover
    // controller.
    owner_ = nullptr;
}
