/*
 * Puts containment, modal presentation and the transition slot behind free functions that take any
 * view controller, mostly by forwarding to the controller's own methods. Presenting and dismissing
 * first climb the parent chain, so both act on the same topmost controller. The rest are forwards
 * for appearance and status bar orientation, and two checks on runtime classes and method lists.
 */
#include "ViewControllers/ViewControllerContaining/UIViewController+QVViewControllerContaining.h"

#include "Foundation/NSException.h"
#include "Foundation/NSString.h"
#include "ObjC/ObjCClass.h"
#include "UIKit/UIApplication.h"
#include "ViewControllers/QVViewController.h"

namespace UIViewController_QVViewControllerContaining {

std::shared_ptr<UIViewController> qv_parentViewController(const UIViewController& controller) {
    return controller.parentViewController();
}

// The list is passed on by reference, so a caller that adds or removes children while walking it
// should take a copy first.
const std::vector<std::shared_ptr<UIViewController>>& qv_childViewControllers(const UIViewController& controller) {
    return controller.childViewControllers();
}

void qv_addChildViewController(UIViewController& controller, const std::shared_ptr<UIViewController>& child) {
    controller.addChildViewController(child);
}

void qv_removeFromParentViewController(UIViewController& controller) { controller.removeFromParentViewController(); }

void qv_removeChildViewController(UIViewController&, const std::shared_ptr<UIViewController>&) {
    NSException::raise(NSInternalInconsistencyException,
                       "qv_removeChildViewController: must never be called; use qv_removeFromParentViewController");
}

namespace {
// For a page inside a navigation controller inside a tab bar controller, this returns the tab bar
// controller. The shared_ptr to each parent ends with its loop step and a raw pointer goes on, so
// the ancestors must be kept alive by other owners during the call.
UIViewController& topmostAncestor(UIViewController& controller) {
    UIViewController* top = &controller;
    while (auto parent = qv_parentViewController(*top)) top = parent.get();
    return *top;
}
} // namespace

void qv_presentModalViewController_animated(UIViewController& controller, const std::shared_ptr<UIViewController>& modal,
                                            bool animated) {
    topmostAncestor(controller).presentViewController_animated_completion(modal, animated, nullptr);
}

void qv_dismissModalViewControllerAnimated(UIViewController& controller, bool animated) {
    topmostAncestor(controller).dismissViewControllerAnimated_completion(animated, nullptr);
}

bool canHostChildViewControllers(const ObjCClass* cls) {
    const ObjCClass* navigation = NSClassFromString("UINavigationController");
    const ObjCClass* tabBar = NSClassFromString("UITabBarController");
    // Climbing the superclass chain is what catches subclasses: one derived from
    // UINavigationController matches on its second step. A null class skips the loop and gets
    // true.
    for (const ObjCClass* c = cls; c; c = c->superclass())
        if (c == navigation || c == tabBar) return false;
    return true;
}

std::shared_ptr<QVViewControllerTransition> transitionItem(const UIViewController& controller) {
    // The cast picks out QVViewController and its subclasses at run time, so callers need not know
    // the concrete type.
    if (auto* qv = dynamic_cast<const QVViewController*>(&controller)) return qv->transitionItem();
    return nullptr;
}

void setTransitionItem(UIViewController& controller, std::shared_ptr<QVViewControllerTransition> item) {
    if (auto* qv = dynamic_cast<QVViewController*>(&controller)) qv->setTransitionItem(std::move(item));
}

} // namespace UIViewController_QVViewControllerContaining

namespace UIViewController_SPI {
void spi_beginAppearanceTransition_animated(UIViewController& controller, bool isAppearing, bool animated) {
    controller.beginAppearanceTransition_animated(isAppearing, animated);
}
void spi_endAppearanceTransition(UIViewController& controller) { controller.endAppearanceTransition(); }
void spi_cancelBeginAppearanceTransition(UIViewController& controller) { controller.cancelBeginAppearanceTransition(); }
// The controller argument is ignored: the status bar belongs to the shared application, so the
// change is not limited to the controller passed in.
void spi_setInterfaceOrientation(UIViewController&, UIInterfaceOrientation orientation) {
    UIApplication::sharedApplication()->setStatusBarOrientation(orientation);
}
} // namespace UIViewController_SPI

bool methodListContainsMethod(const QVMethodDescription* list, unsigned count, const QVMethodDescription* method) {
    if (!method || count == 0 || !list) return false;
    // Selectors alone are compared; an entry with the same selector but another implementation
    // still counts as a match.
    for (unsigned i = 0; i < count; ++i)
        if (list[i].first == method->first) return true;
    return false;
}

// Looks each method up without calling it, in the order given; a count of 0 checks nothing.
void assertInstancesRespondToSelectors(const ObjCClass* cls, const std::string* selectors, unsigned count) {
    for (unsigned i = 0; i < count; ++i)
        NSAssert(objc::getMethod(cls, selectors[i]), "%@ instances must respond to selector %@", NSStringFromClass(cls),
                 selectors[i]);
}
