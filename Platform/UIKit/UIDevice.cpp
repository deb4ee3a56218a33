/*
 * Provides the shared device object, exposes its properties by name and announces orientation
 * changes.
 */
#include "UIKit/UIDevice.h"

#include "Foundation/NSNotificationCenter.h"
#include "ObjC/ObjCClass.h"
#include "UIKit/UIOrientationSettings.h"

OBJC_REGISTER_CLASS(UIDevice, NSObject)
    .property("userInterfaceIdiom", [](const UIDevice& d) { return Value(static_cast<int64_t>(d.userInterfaceIdiom())); })
    .property("systemName", [](const UIDevice& d) { return Value(d.systemName()); })
    .property("systemVersion", [](const UIDevice& d) { return Value(d.systemVersion()); })
    .property("model", [](const UIDevice& d) { return Value(d.model()); })
    .property("orientation", [](const UIDevice& d) { return Value(static_cast<int64_t>(d.orientation())); });

std::shared_ptr<UIDevice> UIDevice::currentDevice() {
    // Never deleted, so the device stays usable while other static objects are destroyed at exit.
    static const auto* device = new std::shared_ptr<UIDevice>(std::make_shared<UIDevice>());
    return *device;
}

void UIDevice::setOrientation(UIDeviceOrientation orientation) {
    // Swapping and comparing in one atomic step lets only one of two threads setting the same new
    // value go on to post. The orientation settings are updated first, so observers find them
    // current.
    if (orientation_.exchange(orientation) == orientation) return;
    UIOrientationSettings::setDeviceOrientation(orientation);
    NSNotificationCenter::defaultCenter()->postNotificationName_object(
        UIDeviceOrientationDidChangeNotification, std::static_pointer_cast<NSObject>(shared_from_this()));
}

void UIDevice::endGeneratingDeviceOrientationNotifications() {
    int count = generating_.load();
    // A failed exchange reloads count, so the check against 0 is repeated and surplus calls cannot
    // make the counter negative.
    while (count > 0 && !generating_.compare_exchange_weak(count, count - 1)) {
    }
}
