#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "CoreGraphics/CGGeometry.h"

// The device's user-interface idiom (UIDevice::userInterfaceIdiom).
enum UIUserInterfaceIdiom : int64_t {
    UIUserInterfaceIdiomUnspecified = -1,
    UIUserInterfaceIdiomPhone = 0,
    UIUserInterfaceIdiomPad = 1,
    UIUserInterfaceIdiomTV = 2,
};

// The one place that says which device the program pretends to run on: idiom, OS version, model,
// machine identifier, screen size and scale. UIDevice and UIScreen read it, and so should anything
// else that asks about the device. Each value comes from the environment on first use, can be set
// by the program's options or a test, and falls back to a default that follows the idiom:
//
// | value | environment | default |
// |---|---|---|
// | idiom | MB_DEVICE_IDIOM = phone, tablet or tv | phone |
// | system version | MB_OS_VERSION | "10.0" |
// | model | MB_DEVICE_MODEL | "iPhone", "iPad", "Apple TV" by idiom |
// | device name | MB_DEVICE_NAME | "Simulated " + model |
// | machine identifier | MB_DEVICE_MACHINE | "iPhone8,1", "iPad5,3", "AppleTV5,3" by idiom |
// | screen size in points | MB_SCREEN_SIZE ("375x667"), or MB_SCREEN_WIDTH and MB_SCREEN_HEIGHT (100 to 4096 each) | 375 x 667, 768 x 1024, 1920 x 1080 by idiom |
// | screen scale | MB_SCREEN_SCALE (1 to 4) | 2, 2, 1 by idiom |
//
// Thread-safe. Values that were set explicitly (by environment or setter) stay when the idiom changes;
// the others follow it.
namespace UIDeviceSettings {

UIUserInterfaceIdiom idiom();
void setIdiom(UIUserInterfaceIdiom idiom);
// "phone", "tablet"/"pad", "tv" (any case) or "0", "1", "2"; nullopt for anything else.
std::optional<UIUserInterfaceIdiom> parseIdiom(std::string_view text);

std::string systemVersion();
void setSystemVersion(std::string version);

std::string model();
void setModel(std::string model);

std::string deviceName();
void setDeviceName(std::string name);

std::string machineIdentifier();
void setMachineIdentifier(std::string machine);

// The portrait screen size in points; nullopt resets it to the idiom's default.
CGSize screenSize();
void setScreenSize(std::optional<CGSize> size);
CGFloat screenScale();
void setScreenScale(std::optional<CGFloat> scale);

// Forgets every value set so far and reads the environment again (tests that change it call this).
void reloadFromEnvironment();

// The screen sizes and scales the settings take: each side in points, and pixels per point. Beyond
// them a screen's bitmap would not fit in memory, and below them nothing could be laid out.
constexpr CGFloat kSmallestScreenSide = 100;
constexpr CGFloat kLargestScreenSide = 4096;
constexpr CGFloat kSmallestScreenScale = 1;
constexpr CGFloat kLargestScreenScale = 4;

// "375x667" in points, each side from kSmallestScreenSide to kLargestScreenSide; nullopt for anything
// else. The environment's values outside these forms are ignored (the default stands in).
std::optional<CGSize> parseScreenSize(std::string_view text);
// "2" or "1.5": a number from kSmallestScreenScale to kLargestScreenScale; nullopt for anything else
// (NaN included).
std::optional<CGFloat> parseScreenScale(std::string_view text);

// Moves on with every change of any setting, so that answers derived from them can be kept until then.
uint64_t generation();

}  // namespace UIDeviceSettings
