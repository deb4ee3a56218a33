// QVPopupController: the reader is told the screen changed whenever a popup comes or goes, the
// dimming mask behind a popup is not read, and the escape gesture anywhere in a popover closes the
// popup (QVAXDismissPopupNotification, posted by the popover's category).
#include "Accessibility/QVAccessibilityHelpers.h"
#include "Accessibility/QVAccessibilitySafeCategory.h"
#include "Foundation/NSNotificationCenter.h"
#include "ViewControllers/QVPopupController.h"

namespace {

// The observer looks the handler up by this name and the category registers it under the same
// name, so both must use this constant.
constexpr std::string_view kQVAXHandleDismissPopup = "_axHandleDismissPopupNotification:";
using QVAXDismissHandler = void(NSObject&, const NSNotification&);

}  // namespace

QVAX_SAFE_CATEGORY(QVPopupControllerAccessibility, "QVPopupController") {
    const ObjCClass* holder = category.holder();
    // Each controller starts listening once its original init has run, and listens until dealloc.
    category.hook("init", [holder](NSObject& controller) {
        objc::callSuperHook(holder, "init", controller);
        NSObject* observer = &controller;
        // The null object means posts from any sender are accepted, which the popover relies on,
        // as it posts without one.
        NSNotificationCenter::defaultCenter()->addObserver_selector_name_object(
            observer,
            [observer](const NSNotification& notification) {
                // The handler is looked up on the controller when the notification arrives, not
                // when observing begins; if none is found, nothing happens.
                if (auto handler = objc::lookup<QVAXDismissHandler>(observer, kQVAXHandleDismissPopup))
                    (*handler)(*observer, notification);
            },
            QVAXDismissPopupNotification, nullptr);
    });
    category.hook("dealloc", [holder](NSObject& controller) {
        // The observer block holds a bare pointer to the controller and does not keep it alive, so
        // it must be removed before the original dealloc tears the object down. Otherwise a later
        // post would reach a dead controller.
        NSNotificationCenter::defaultCenter()->removeObserver(&controller);
        objc::callSuperHook(holder, "dealloc", controller);
    });
    category.methodWithSignature<QVAXDismissHandler>(kQVAXHandleDismissPopup, [](NSObject& controller, const NSNotification&) {
        // An object of another type is not dismissed, though the screen change below is still
        // posted.
        if (auto* popup = dynamic_cast<QVPopupController*>(&controller)) popup->dismissPopupViewControllerAnimated(true);
        UIAccessibilityPostNotification(UIAccessibilityScreenChangedNotification);
    });
    category.method<&QVPopupController::presentPopupViewController_parent_dimmedView_animated>(
        "presentPopupViewController:parent:dimmedView:animated:",
        [holder](QVPopupController& controller, const UIViewControllerRef& popup, const UIViewControllerRef& parent,
                 const UIViewRef& dimmedView, bool animated) {
            objc::callSuper<&QVPopupController::presentPopupViewController_parent_dimmedView_animated>(
                holder, "presentPopupViewController:parent:dimmedView:animated:", controller, popup, parent, dimmedView, animated);
            // Asked for after the original presentation, so a mask set up by that call is found;
            // with no mask this step is skipped.
            if (auto mask = qvaxValueForKey(&controller, "_mask").asObject<UIView>()) mask->setIsAccessibilityElement(false);
            UIAccessibilityPostNotification(UIAccessibilityScreenChangedNotification);
        });
    category.method<&QVPopupController::dismissPopupViewControllerAnimated>(
        "dismissPopupViewControllerAnimated:", [holder](QVPopupController& controller, bool animated) {
            objc::callSuper<&QVPopupController::dismissPopupViewControllerAnimated>(holder, "dismissPopupViewControllerAnimated:",
                                                                                  controller, animated);
            // Posted as soon as the original call returns, without waiting for an animation to
            // end.
            UIAccessibilityPostNotification(UIAccessibilityScreenChangedNotification);
        });
}
