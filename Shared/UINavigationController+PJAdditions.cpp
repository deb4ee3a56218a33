/*
 * Clears the stack in two separate steps, modals through the key window's root controller and
 * share popovers through a cast of each stacked controller, so a missing key window does not keep
 * the popovers open.
 */
#include "UINavigationController+PJAdditions.h"

#include "SharePopoverOwner.h"
#include "UIKit/UINavigationController.h"
#include "UIKit/UIPopoverController.h"
#include "UIKit/UIWindow.h"

namespace UINavigationController_PJAdditions {

void dismissModalsAndPopovers(UINavigationController& navigationController) {
    if (UIWindow* key = UIWindow::keyWindow())
        if (const auto& root = key->rootViewController(); root && root->presentedViewController())
            root->dismissViewControllerAnimated_completion(false, nullptr);
    const auto& stack = navigationController.viewControllers();
    // With one screen or none, popovers are left as they are.
    if (stack.size() < 2) return;
    for (const auto& controller : stack)
        if (auto* owner = dynamic_cast<SharePopoverOwner*>(controller.get()))
            if (auto popover = owner->sharePopover()) popover->dismissPopoverAnimated(false);
}

}  // namespace UINavigationController_PJAdditions
