#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "Foundation/NSObject.h"
#include "UIKit/UIDeviceSettings.h"

enum UIDeviceOrientation : int64_t {
    UIDeviceOrientationUnknown = 0,
    UIDeviceOrientationPortrait = 1,
    UIDeviceOrientationPortraitUpsideDown = 2,
    UIDeviceOrientationLandscapeLeft = 3,
    UIDeviceOrientationLandscapeRight = 4,
    UIDeviceOrientationFaceUp = 5,
    UIDeviceOrientationFaceDown = 6,
};

inline constexpr char UIDeviceOrientationDidChangeNotification[] = "UIDeviceOrientationDidChangeNotification";

// The device the program runs on, as the device settings describe it (UIKit/UIDeviceSettings.h).
// Every answer is read from the settings at the call, so tests change the device through
// UIDeviceSettings. Thread-safe.
class UIDevice : public NSObject {
public:
    static std::shared_ptr<UIDevice> currentDevice();

    UIUserInterfaceIdiom userInterfaceIdiom() const { return UIDeviceSettings::idiom(); }
    std::string systemName() const { return "iOS"; }
    std::string systemVersion() const { return UIDeviceSettings::systemVersion(); }
    std::string model() const { return UIDeviceSettings::model(); }
    std::string localizedModel() const { return UIDeviceSettings::model(); }
    std::string name() const { return UIDeviceSettings::deviceName(); }
    bool isMultitaskingSupported() const { return true; }

    // The physical orientation: portrait until a host or test says otherwise.
    UIDeviceOrientation orientation() const { return orientation_.load(); }
    // Hosts and tests turn the device; a change posts UIDeviceOrientationDidChangeNotification
    // (object: the device) on the calling thread.
    void setOrientation(UIDeviceOrientation orientation);

    // Orientation notifications are always generated; the calls are counted as the platform does.
    void beginGeneratingDeviceOrientationNotifications() { ++generating_; }
    void endGeneratingDeviceOrientationNotifications();
    bool isGeneratingDeviceOrientationNotifications() const { return generating_.load() > 0; }

private:
    std::atomic<UIDeviceOrientation> orientation_{UIDeviceOrientationPortrait};
    std::atomic<int> generating_{0};
};
