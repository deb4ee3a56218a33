#include "LocationDateManager.h"

#include "Foundation/NSNotificationCenter.h"
#include "ObjC/ObjCClass.h"

OBJC_REGISTER_CLASS(LocationDateManager, NSObject);

std::shared_ptr<LocationDateManager> LocationDateManager::sharedInstance() {
    static const auto* shared =
        new std::shared_ptr<LocationDateManager>(std::make_shared<LocationDateManager>());
    return *shared;
}

LocationDateManager::LocationDateManager() = default;

std::shared_ptr<CLPlacemark> LocationDateManager::placemark() const {
    std::lock_guard lock(mutex_);
    return placemark_;
}

void LocationDateManager::setPlacemark(std::shared_ptr<CLPlacemark> placemark) {
    {
        std::lock_guard lock(mutex_);
        placemark_ = placemark;
    }
    NSNotificationCenter::defaultCenter()->postNotificationName_object(kLocationChangedNotification,
                                                                       std::move(placemark));
}

std::shared_ptr<CLPlacemark> LocationDateManager::currentLocation() const {
    std::lock_guard lock(mutex_);
    return currentLocation_;
}

void LocationDateManager::setCurrentLocation(std::shared_ptr<CLPlacemark> placemark) {
    std::lock_guard lock(mutex_);
    currentLocation_ = std::move(placemark);
}

NSDate LocationDateManager::date() const {
    std::lock_guard lock(mutex_);
    return date_;
}

void LocationDateManager::setDate(NSDate date) {
    {
        std::lock_guard lock(mutex_);
        date_ = date;
    }
    NSNotificationCenter::defaultCenter()->postNotificationName_object_userInfo(
        kDateChangedNotification, nullptr, Value::dictionary({{kDateChangedDateKey, Value(date)}}));
}

bool LocationDateManager::hasLocation() const {
    std::lock_guard lock(mutex_);
    return placemark_ != nullptr;
}

bool LocationDateManager::isCurrentLocationAvailable() const {
    std::lock_guard lock(mutex_);
    return currentLocation_ != nullptr;
}
