/*
 * Wraps one content controller in a container whose own view is a backdrop. Setting the content
 * removes the previous child, loads the container's view if needed and places the new child's view
 * inside the backdrop. The style is kept in a field that loadView reads, and a later change goes
 * straight to the live backdrop.
 */
#include "Views/QVBackdropContentViewController.h"

#include <utility>

#include "ObjC/ObjCClass.h"
#include "UIKit/UIScreen.h"

OBJC_REGISTER_CLASS(QVBackdropContentViewController, UIViewController);

std::shared_ptr<QVBackdropContentViewController> QVBackdropContentViewController::initWithContentViewController(
    const UIViewControllerRef& content) {
    auto container = std::make_shared<QVBackdropContentViewController>();
    // This needs a container already owned by a shared_ptr, because the setter calls
    // shared_from_this; the constructor could not do it.
    container->setContentViewController(content);
    return container;
}

QVBackdropContentViewController::QVBackdropContentViewController() {
    setModalPresentationStyle(static_cast<UIModalPresentationStyle>(kBackdropPresentationStyle));
}

_UIBackdropView* QVBackdropContentViewController::backdropView() const {
    // Asking for the view only if loaded keeps this query from loading it; before that the result
    // is null.
    return dynamic_cast<_UIBackdropView*>(viewIfLoaded().get());
}

void QVBackdropContentViewController::loadView() {
    auto backdrop = std::make_shared<_UIBackdropView>(UIScreen::mainScreen()->bounds(), backdropViewPrivateStyle_);
    backdrop->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    backdrop->setUserInteractionEnabled(true);
    setView(backdrop);
}

void QVBackdropContentViewController::setBackdropViewPrivateStyle(int64_t style) {
    if (style == backdropViewPrivateStyle_) return;
    backdropViewPrivateStyle_ = style;
    if (_UIBackdropView* backdrop = backdropView()) backdrop->transitionToPrivateStyle(style);
}

// The order follows UIKit containment: announce the move, take the view out, then end the
// relation. The loaded check avoids creating a view just to remove it.
void QVBackdropContentViewController::detach(UIViewController& child) {
    child.willMoveToParentViewController(nullptr);
    if (child.isViewLoaded()) child.view()->removeFromSuperview();
    child.removeFromParentViewController();
}

void QVBackdropContentViewController::setContentViewController(const UIViewControllerRef& controller) {
    if (controller == contentViewController_) return;
    // Holds the container alive until the method returns, even if a callback during the exchange
    // drops another reference to it.
    auto keep = shared_from_this();
    // A controller that is already a child here, though not as the content, is detached first so
    // that it is added afresh below.
    if (controller && controller->parentViewController().get() == this) detach(*controller);
    // The controller being replaced leaves containment with its view, so it is not left a child
    // whose view still covers the backdrop.
    if (auto old = std::exchange(contentViewController_, controller); old && old->parentViewController().get() == this)
        detach(*old);
    if (!controller) return;
    addChildViewController(controller);
    (void)view();
    // The view() call above must come first, since backdropView() does not load anything. If the
    // view is not a backdrop, the content goes into the view itself.
    _UIBackdropView* backdrop = backdropView();
    const UIViewRef& content = backdrop ? backdrop->contentView() : view();
    controller->view()->setFrame(content->bounds());
    content->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    content->addSubview(controller->view());
    // Comes last, once the child's view is in place, and completes the move that
    // addChildViewController began.
    controller->didMoveToParentViewController(this);
}
