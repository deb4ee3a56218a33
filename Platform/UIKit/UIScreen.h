#pragma once

#include <memory>
#include <optional>

#include "CoreGraphics/CGGeometry.h"
#include "Foundation/NSObject.h"

// A display mode of a screen: its size in pixels.
struct UIScreenMode {
    CGSize size;
    CGFloat pixelAspectRatio = 1;
};

// The device's screen: its scale (pixels per point) and bounds in points (portrait). Both come from
// the device settings (UIKit/UIDeviceSettings.h: MB_SCREEN_SCALE, MB_SCREEN_WIDTH and MB_SCREEN_HEIGHT,
// else the idiom's defaults: phone 375 x 667, tablet 768 x 1024 at scale 2, TV 1920 x 1080 at scale 1),
// read at every call, so a test that changes the idiom sees the new screen. The setters change those
// settings.
class UIScreen : public NSObject {
public:
    static std::shared_ptr<UIScreen> mainScreen();

    CGFloat scale() const;
    CGRect bounds() const;
    // The bounds less the 20-point status bar along the top.
    CGRect applicationFrame() const {
        CGRect b = bounds();
        return CGRect{{b.origin.x, b.origin.y + kStatusBarHeight}, {b.size.width, b.size.height - kStatusBarHeight}};
    }
    static constexpr CGFloat kStatusBarHeight = 20;
    void setScale(CGFloat scale);
    void setBounds(CGRect bounds);

    // The bounds in pixels, and the scale they were made with.
    CGRect nativeBounds() const;
    CGFloat nativeScale() const { return scale(); }
    // The mode the screen shows now (the native size); there is always one.
    std::optional<UIScreenMode> currentMode() const;
};
