#pragma once

#include <cstdint>

// The orientations the device is in now: the application's status bar (1 portrait, 2 upside down,
// 3 and 4 landscape) and the device's physical orientation (the same values, 5 face up, 6 face
// down, 0 unknown). UIApplication writes the first whenever the interface turns and UIDevice the
// second whenever the device does, before either tells anyone; the framework's device settings read
// them, so whatever asks whether the screen is landscape follows the window as it turns.
// Both start portrait (1); UIDeviceSettings::reloadFromEnvironment() puts them back. Thread-safe.
namespace UIOrientationSettings {
int64_t statusBarOrientation();
void setStatusBarOrientation(int64_t orientation);
int64_t deviceOrientation();
void setDeviceOrientation(int64_t orientation);
void reset();
}  // namespace UIOrientationSettings
