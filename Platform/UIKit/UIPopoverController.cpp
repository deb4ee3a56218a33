/*
 * Holds a content controller plus the popover's settings and shows them through the content's own
 * popover presentation controller, which builds and places the panel. The pass-through views,
 * background style and chrome class are kept here and passed on at once when that controller
 * exists; show() passes them again, because new content brings a different one. Both present
 * methods set the anchor first and then call show(). Visibility isn't stored: it is read from the
 * presentation controller's owner_, which points back here while the panel shows.
 */
#include "UIKit/UIPopoverController.h"

#include "ObjC/ObjCClass.h"
#include "UIKit/UIBarButtonItem.h"
#include "UIKit/UIWindow.h"

OBJC_REGISTER_CLASS(UIPopoverController, NSObject);

UIPopoverController::UIPopoverController(UIViewControllerRef contentViewController)
    : content_(std::move(contentViewController)) {
    if (content_) content_->setModalPresentationStyle(UIModalPresentationPopover);
}

UIPopoverController::~UIPopoverController() {
    // Only reached while "visible" when the window holding the panel went away first.
    if (auto p = presentation(); p && p->owner_ == this) {
        // Cleared before the presentation ends, because showingPopoverController() calls
        // shared_from_this() on the owner, which can't work once destruction has begun.
        p->owner_ = nullptr;
        p->endPresentation();
    }
}

UIPopoverPresentationControllerRef UIPopoverController::presentation() const {
    return content_ ? content_->popoverPresentationController() : nullptr;
}

bool UIPopoverController::isPopoverVisible() const {
    auto p = presentation();
    // A panel that the content shows by ordinary presentation, or for another popover controller,
    // doesn't count as this one's.
    return p && p->owner_ == this;
}

UIPopoverArrowDirection UIPopoverController::popoverArrowDirection() const {
    return isPopoverVisible() ? presentation()->arrowDirection() : UIPopoverArrowDirectionUnknown;
}

UIView* UIPopoverController::panelView() const { return isPopoverVisible() ? presentation()->panelView() : nullptr; }

void UIPopoverController::setPassthroughViews(std::vector<std::shared_ptr<UIView>> views) {
    passthrough_ = std::move(views);
    if (auto p = presentation()) p->setPassthroughViews(passthrough_);
}

void UIPopoverController::_setPopoverBackgroundStyle(int64_t style) {
    backgroundStyle_ = style;
    if (auto p = presentation()) p->_setPopoverBackgroundStyle(style);
}

void UIPopoverController::setPopoverBackgroundViewClass(const ObjCClass* cls) {
    backgroundViewClass_ = cls;
    if (auto p = presentation()) p->setPopoverBackgroundViewClass(cls);
}

void UIPopoverController::setContentViewController_animated(UIViewControllerRef controller, bool) {
    if (controller == content_) return;
    // Hiding may drop the last other reference to this object.
    auto keep = shared_from_this();
    auto old = presentation();
    // Read before hiding and before content_ changes, since visibility is looked up through the
    // current content.
    UIWindow* window = isPopoverVisible() ? old->window() : nullptr;
    if (window) old->hideForPopoverController();
    content_ = std::move(controller);
    if (!content_) return;
    content_->setModalPresentationStyle(UIModalPresentationPopover);
    auto p = presentation();
    if (!p) return;
    if (old) {
        // The new content takes the old one's anchor.
        p->setSourceView(old->sourceView().get());
        p->setSourceRect(old->sourceRect());
        p->setBarButtonItem(old->barButtonItem());
        p->setPermittedArrowDirections(old->permittedArrowDirections());
    }
    if (window) show(*window);
}

CGSize UIPopoverController::popoverContentSize() const {
    // Both sides must be positive: 400 x 0 counts as unset and falls through to the content's
    // preferred size.
    if (contentSize_.width > 0 && contentSize_.height > 0) return contentSize_;
    if (content_) {
        const CGSize preferred = content_->preferredContentSize();
        if (preferred.width > 0 && preferred.height > 0) return preferred;
    }
    return {320, 480};
}

void UIPopoverController::setPopoverContentSize_animated(CGSize size, bool) { contentSize_ = size; }

void UIPopoverController::show(UIWindow& window) {
    auto p = presentation();
    if (!p) return;
    p->setPassthroughViews(passthrough_);
    p->_setPopoverBackgroundStyle(backgroundStyle_);
    // Passed only when set, so a class given straight to the presentation controller survives.
    if (backgroundViewClass_) p->setPopoverBackgroundViewClass(backgroundViewClass_);
    // Set before showing, since the first placement reads it.
    p->ownerContentSize_ = contentSize_;
    p->showForPopoverController(window, std::static_pointer_cast<UIPopoverController>(shared_from_this()));
}

// Clears any bar button item, because the anchor lookup prefers an item to a rectangle. While the
// popover is open each anchor setter already moves the panel, and show() then carries it to
// another window if needed.
void UIPopoverController::presentPopoverFromRect_inView_permittedArrowDirections_animated(CGRect rect, UIView* view,
                                                                                         UIPopoverArrowDirection directions,
                                                                                         bool) {
    UIWindow* window = view ? view->window() : nullptr;
    if (!window) window = UIWindow::keyWindow();
    auto p = presentation();
    if (!window || !p) return;
    // A view outside any window: the rectangle is taken in the window's coordinates.
    p->setBarButtonItem(nullptr);
    p->setSourceView(view && view->window() ? view : nullptr);
    p->setSourceRect(rect);
    p->setPermittedArrowDirections(directions);
    show(*window);
}

void UIPopoverController::presentPopoverFromBarButtonItem_permittedArrowDirections_animated(
    const std::shared_ptr<UIBarButtonItem>& item, UIPopoverArrowDirection directions, bool) {
    UIWindow* window = UIWindow::keyWindow();
    auto p = presentation();
    if (!window || !p) return;
    p->setSourceView(nullptr);
    // The anchor lookup uses this top-centre point only when the item is null; otherwise the item
    // wins.
    p->setSourceRect(CGRectMake(window->bounds().size.width / 2, 0, 0, 0));
    p->setBarButtonItem(item);
    p->setPermittedArrowDirections(directions);
    show(*window);
}

void UIPopoverController::dismissPopoverAnimated(bool) {
    if (!isPopoverVisible()) return;
    auto keep = shared_from_this();
    presentation()->hideForPopoverController();
}

void UIPopoverController::outsideTapped() {
    auto keep = shared_from_this();
    // A strong reference, so the delegate that was asked is still there to be told after the
    // dismissal.
    auto d = delegate();
    if (d && !d->popoverControllerShouldDismissPopover(this)) return;
    dismissPopoverAnimated(true);
    if (d) d->popoverControllerDidDismissPopover(this);
}
