/*
 * Passes the orientation question to the top screen, falling back to the navigation controller's
 * own answer when the stack is empty.
 */
#include "PJPassthroughNavController.h"

#include "ObjC/ObjCClass.h"

OBJC_REGISTER_CLASS(PJPassthroughNavController, UINavigationController);

UIInterfaceOrientationMask PJPassthroughNavController::supportedInterfaceOrientations() const {
    if (auto top = topViewController()) return top->supportedInterfaceOrientations();
    return UINavigationController::supportedInterfaceOrientations();
}
