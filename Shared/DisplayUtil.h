#pragma once

#include "CoreGraphics/CGGeometry.h"

// Display metrics that choose poster sizes and image variants.
//
// The ratio, large thumbs and big tablet answers are kept until the device settings change (the
// screen, its scale or the idiom), so a program that switches devices, and tests, get fresh answers;
// they are safe to read from any thread. The ...For... forms compute an answer from given figures.
class DisplayUtil {
public:
    DisplayUtil() = delete;

    // The screen's shorter side over 768 on a tablet, over 320 otherwise, never below 1.
    static CGFloat displayRatioValue();
    // The screen's scale is at least 2.
    static bool useLargeThumbs();
    // The screen's longer side is more than 1024 points.
    static bool isBigPad();
    // Asked anew each time: scale above 2 and the internet reachable by Wi-Fi.
    static bool higherDensityDeviceOnWifi();

    static CGFloat displayRatioForScreenSize(CGSize size, bool tablet);
    static bool isBigPadForScreenSize(CGSize size);
    static bool higherDensityForScale_reachableByWiFi(CGFloat scale, bool wifi);
};
