/*
 * Answers the screen's scale and size from the device settings at each call and stores nothing
 * itself, so the setters change what other readers of those settings see.
 */
#include "UIKit/UIScreen.h"

#include "UIKit/UIDeviceSettings.h"

std::shared_ptr<UIScreen> UIScreen::mainScreen() {
    static const auto* screen = new std::shared_ptr<UIScreen>(std::make_shared<UIScreen>());
    return *screen;
}

CGFloat UIScreen::scale() const { return UIDeviceSettings::screenScale(); }

CGRect UIScreen::bounds() const {
    const CGSize size = UIDeviceSettings::screenSize();
    return CGRectMake(0, 0, size.width, size.height);
}

void UIScreen::setScale(CGFloat scale) {
    // Zero and negative scales are ignored.
    if (scale > 0) UIDeviceSettings::setScreenScale(scale);
}

// The origin is dropped; bounds() answers (0, 0).
void UIScreen::setBounds(CGRect bounds) { UIDeviceSettings::setScreenSize(bounds.size); }

CGRect UIScreen::nativeBounds() const {
    const CGSize size = UIDeviceSettings::screenSize();
    const CGFloat s = UIDeviceSettings::screenScale();
    // 375 x 667 points at scale 2 give 750 x 1334 pixels.
    return CGRectMake(0, 0, size.width * s, size.height * s);
}

std::optional<UIScreenMode> UIScreen::currentMode() const { return UIScreenMode{nativeBounds().size}; }
