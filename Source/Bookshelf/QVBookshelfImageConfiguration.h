#pragma once

#include <cstdint>
#include <memory>

#include "UIKit/UIColor.h"
#include "UIKit/UIImage.h"

// What the shelf renderer and the shelf background need: the classic style's artwork (wood grain,
// shadings, logo, planks) and the modern style's colours, with the measurements of the rows. Plain
// data: every member is zero or empty until set.
class QVBookshelfImageConfiguration {
public:
    // Tiled over the whole canvas.
    UIImageRef shelfBackgroundImage;
    // The left half of the top area's shading; drawn mirrored and stretched.
    UIImageRef topShelfShadingImage;
    // Centred in the top area.
    UIImageRef kestrumLogoImage;
    UIImageRef shelfImage;
    UIImageRef landscapeShelfImage;
    // The left half of a row's shading; drawn mirrored and stretched.
    UIImageRef shelfShadingImage;
    UIImageRef alternateLandscapeShelfImage;

    bool usesModernUI = false;
    UIColorRef shelfGradientTopColor;
    UIColorRef shelfGradientMidColor;
    float shelfGradientMidY = 0;  // 0 to 1
    UIColorRef shelfGradientBottomColor;
    int32_t numberOfShelves = 0;
    float topShelfHeight = 0;  // points, the modern style's top area
    float shelfHeight = 0;     // points, one row

    // Our own drawn wood and planks for the device kind, with matching gradient colours, so a screen
    // or task given no configuration still has everything rendering needs.
    static std::shared_ptr<QVBookshelfImageConfiguration> defaultConfiguration(bool isPad);
    // The same measurements in the modern style: a light gradient per row.
    static std::shared_ptr<QVBookshelfImageConfiguration> modernConfiguration(bool isPad);
    // defaultConfiguration for the running device.
    static std::shared_ptr<QVBookshelfImageConfiguration> defaultConfigurationForDevice();
};
using QVBookshelfImageConfigurationRef = std::shared_ptr<QVBookshelfImageConfiguration>;
