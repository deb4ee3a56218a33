/*
 * Opens the location permission panel over a window tinted like the application's, once per
 * possible answer. Each pass measures the contrast of both buttons against what lies behind them,
 * then taps one and reads the resulting authorization status. That status is static state shared
 * between passes, so it is reset before each opening and reloaded at the end.
 */
#include <gtest/gtest.h>

#include <string>

#include "CoreLocation/CLLocationSettings.h"
#include "Foundation/NSURL.h"
#include "Hosts/LocationSettingsPanel.h"
#include "Platform/UIKit/ViewTestSupport.h"
#include "QuartzCore/CAMediaClock.h"
#include "Support/ColorContrast.h"
#include "UIColor+PJTheme.h"
#include "UIKit/UIAlertController.h"
#include "UIKit/UIButton.h"
#include "UIKit/UIViewController.h"

namespace {

using color_contrast::backdropOf;
using color_contrast::contrast;

// Depth-first search that tests the view itself before its subviews, so the first exact label
// match wins; null when nothing matches.
UIButton* buttonLabelled(UIView& view, const std::string& label) {
    if (auto* button = dynamic_cast<UIButton*>(&view); button && button->accessibilityLabel() == label) return button;
    for (const auto& child : view.subviews())
        if (UIButton* found = buttonLabelled(*child, label)) return found;
    return nullptr;
}

} // namespace

// The settings panel shows over the application, whose window tint is its gold: the panel's
// buttons must still read clearly on the light panel, and choosing one sets the permission.
TEST(LocationSettingsPanel, ItsButtonsReadClearlyOverTheApplicationsTintAndSetThePermission) {
    const struct {
        const char* title;
        CLAuthorizationStatus status;
    } choices[] = {{"Allow While Using", kCLAuthorizationStatusAuthorizedWhenInUse}, {"Don't Allow", kCLAuthorizationStatusDenied}};
    for (const auto& choice : choices) {
        SCOPED_TRACE(choice.title);
        // A new window and root per pass, so the panel found below is the one this pass opened.
        ViewFixture f({320, 480});
        f.window->setTintColor(UIColor_PJTheme::appTintColor());
        auto root = std::make_shared<UIViewController>();
        f.window->setRootViewController(root);
        // Neither expected answer is in place beforehand; without this the second pass would start
        // from the first one's AuthorizedWhenInUse.
        CLLocationSettings::setAuthorizationStatus(kCLAuthorizationStatusNotDetermined);
        ASSERT_TRUE(LocationSettingsPanel::open(NSURL::URLWithString(LocationSettingsPanel::kLocationServicesURL)));
        auto panel = std::dynamic_pointer_cast<UIAlertController>(root->presentedViewController());
        ASSERT_TRUE(panel);
        CAMediaClock::step(1);  // the panel comes in
        f.window->layoutIfNeeded();
        // Both buttons are measured on each pass, before the tap that sends the panel away.
        for (const char* title : {"Allow While Using", "Don't Allow"}) {
            UIButton* button = buttonLabelled(*panel->view(), title);
            ASSERT_TRUE(button) << title;
            const UIColorRef backdrop = backdropOf(button);
            ASSERT_TRUE(backdrop) << title;
            EXPECT_GE(contrast(*button->currentTitleColor(), *backdrop), 4.5) << title;
        }
        EXPECT_TRUE(panel->tapActionWithTitle(choice.title));
        CAMediaClock::step(1);  // the panel goes, then its action runs
        EXPECT_EQ(CLLocationSettings::authorizationStatus(), choice.status);
    }
    // The last pass leaves Denied set.
    CLLocationSettings::reloadFromEnvironment();
}
