#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "CoreLocation/CLLocationSettings.h"
#include "Foundation/NSURL.h"
#include "Hosts/LocationSettingsPanel.h"
#include "Platform/UIKit/ViewTestSupport.h"
#include "QuartzCore/CAMediaClock.h"
#include "UIColor+PJTheme.h"
#include "UIKit/UIAlertController.h"
#include "UIKit/UIButton.h"
#include "UIKit/UIViewController.h"

namespace {

// WCAG's relative luminance of an opaque colour.
double luminance(const UIColor& color) {
    CGFloat rgb[3] = {0, 0, 0}, alpha = 1;
    if (!color.getRed_green_blue_alpha(&rgb[0], &rgb[1], &rgb[2], &alpha)) {
        CGFloat white = 0;
        color.getWhite_alpha(&white, &alpha);
        rgb[0] = rgb[1] = rgb[2] = white;
    }
    double linear[3];
    for (int i = 0; i < 3; ++i)
        linear[i] = rgb[i] <= 0.03928 ? rgb[i] / 12.92 : std::pow((rgb[i] + 0.055) / 1.055, 2.4);
    return 0.2126 * linear[0] + 0.7152 * linear[1] + 0.0722 * linear[2];
}

double contrast(const UIColor& a, const UIColor& b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

UIButton* buttonLabelled(UIView& view, const std::string& label) {
    if (auto* button = dynamic_cast<UIButton*>(&view); button && button->accessibilityLabel() == label) return button;
    for (const auto& child : view.subviews())
        if (UIButton* found = buttonLabelled(*child, label)) return found;
    return nullptr;
}

// The colour drawn behind a view: its nearest ancestor's (or its own) opaque background.
UIColorRef backdropOf(UIView* view) {
    for (; view; view = view->superview()) {
        const UIColorRef color = view->backgroundColor();
        CGFloat r, g, b, a = 0, w;
        if (color && (color->getRed_green_blue_alpha(&r, &g, &b, &a) || color->getWhite_alpha(&w, &a)) && a >= 1) return color;
    }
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
        ViewFixture f({320, 480});
        f.window->setTintColor(UIColor_PJTheme::appTintColor());
        auto root = std::make_shared<UIViewController>();
        f.window->setRootViewController(root);
        CLLocationSettings::setAuthorizationStatus(kCLAuthorizationStatusNotDetermined);
        ASSERT_TRUE(LocationSettingsPanel::open(NSURL::URLWithString(LocationSettingsPanel::kLocationServicesURL)));
        auto panel = std::dynamic_pointer_cast<UIAlertController>(root->presentedViewController());
        ASSERT_TRUE(panel);
        CAMediaClock::step(1);  // the panel comes in
        f.window->layoutIfNeeded();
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
    CLLocationSettings::reloadFromEnvironment();
}
