/*
 * Decides which ways the root interface may turn, from the device's idiom and from whatever view
 * controller is presented on top at that moment.
 */
#include "RootTabBarViewController.h"

#include "ObjC/ObjCClass.h"
#include "UIKit/UIDevice.h"
#include "UIViewController+RotationCorrection.h"
#include "Utilities/QVDevicePredicates.h"

OBJC_REGISTER_CLASS(RootTabBarViewController, UITabBarController);

void RootTabBarViewController::viewWillAppear(bool animated) {
    UITabBarController::viewWillAppear(animated);
    if (isCendroOrLater()) UIViewController_RotationCorrection::spi_forceOrientationBackToSupportedOrientation(*this);
}

// The player is recognised by its class name. One that is being dismissed no longer counts, so a
// phone is back to portrait only while the dismissal still runs.
bool RootTabBarViewController::isLandscapePlayerUp() const {
    const auto presented = presentedViewController();
    return presented && presented->isKindOfClass("MovieViewControllerLandscape") && !presented->isBeingDismissed();
}

// The answer is worked out afresh on each call, so it follows the player as it comes and goes.
UIInterfaceOrientationMask RootTabBarViewController::supportedInterfaceOrientations() const {
    // Every device here answers its idiom, so the branch for one that does not is not needed.
    if (UIDevice::currentDevice()->userInterfaceIdiom() != UIUserInterfaceIdiomPhone || isLandscapePlayerUp())
        return UIInterfaceOrientationMaskAll;
    return UIInterfaceOrientationMaskPortrait;
}
