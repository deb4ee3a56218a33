/*
 * Reads the status bar's orientation and the controller's supported mask, and turns the window
 * with duration 0 when the whole current family, landscape or portrait, is ruled out. With no
 * window, or an orientation in neither family, nothing is turned.
 */
#include "UIViewController+RotationCorrection.h"

#include "UIKit/UIApplication.h"
#include "UIKit/UIViewController.h"
#include "UIKit/UIWindow.h"

namespace UIViewController_RotationCorrection {

namespace {

UIWindow* windowOf(UIViewController& controller) {
    // isViewLoaded() is asked first because view() would load the view of a controller that is not
    // on screen yet.
    if (controller.isViewLoaded() && controller.view()->window()) return controller.view()->window();
    if (auto presented = controller.presentedViewController(); presented && presented->isViewLoaded())
        if (UIWindow* window = presented->view()->window()) return window;
    return UIWindow::keyWindow();
}

}  // namespace

void spi_forceOrientationBackToSupportedOrientation(UIViewController& controller) {
    const UIInterfaceOrientation current = UIApplication::sharedApplication()->statusBarOrientation();
    const UIInterfaceOrientationMask mask = controller.supportedInterfaceOrientations();
    UIWindow* window = windowOf(controller);
    if (!window) return;
    const bool landscape = current == UIInterfaceOrientationLandscapeRight || current == UIInterfaceOrientationLandscapeLeft;
    const bool portrait = current == UIInterfaceOrientationPortrait || current == UIInterfaceOrientationPortraitUpsideDown;
    // The landscape mask covers both sides, so a controller that allows only one of them is not
    // turned away from the other.
    if (landscape && (mask & UIInterfaceOrientationMaskLandscape) == 0)
        window->rotateToInterfaceOrientation_duration(UIInterfaceOrientationPortrait, 0);
    else if (portrait && (mask & UIInterfaceOrientationMaskPortrait) == 0)
        window->rotateToInterfaceOrientation_duration(UIInterfaceOrientationLandscapeRight, 0);
}

}  // namespace UIViewController_RotationCorrection
