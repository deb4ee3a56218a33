#include "LocationSettingsPanel.h"

#include "CoreLocation/CLLocationSettings.h"
#include "Foundation/NSURL.h"
#include "UIColor+PJTheme.h"
#include "UIKit/UIAlertController.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UIWindow.h"

namespace LocationSettingsPanel {

bool open(const std::shared_ptr<NSURL>& url) {
    if (!url || url->absoluteString() != kLocationServicesURL) return false;
    UIWindow* window = UIWindow::keyWindow();
    auto root = window ? window->rootViewController() : nullptr;
    if (!root) return false;
    // Present from the front-most controller, so the panel also shows over a presented screen.
    while (root->presentedViewController()) root = root->presentedViewController();
    auto panel = UIAlertController::alertControllerWithTitle_message_preferredStyle(
        "Location Services", "Allow Movie Browser to use your location to find theaters near you?",
        UIAlertControllerStyleAlert);
    panel->addAction(UIAlertAction::actionWithTitle_style_handler("Don't Allow", UIAlertActionStyleCancel, [](UIAlertAction&) {
        CLLocationSettings::setAuthorizationStatus(kCLAuthorizationStatusDenied);
    }));
    panel->addAction(UIAlertAction::actionWithTitle_style_handler("Allow While Using", UIAlertActionStyleDefault, [](UIAlertAction&) {
        CLLocationSettings::setLocationServicesEnabled(true);
        CLLocationSettings::setAuthorizationStatus(kCLAuthorizationStatusAuthorizedWhenInUse);
    }));
    // The panel is light, and would take the window's gold tint for its buttons, which hardly
    // shows on it: its buttons take the theme's dark grey, as the application's own sheets do.
    panel->view()->setTintColor(UIColor_PJTheme::colorForSeparator());
    root->presentViewController_animated_completion(panel, true, nullptr);
    return true;
}

void install() { UIApplication::sharedApplication()->registerURLSchemeHandler("prefs", open); }

}  // namespace LocationSettingsPanel
