/*
 * Turns place and day changes into new fetches and picks the theaters out of a payload. Both
 * registrations are keyed by the service's own address, so one removal in the destructor drops
 * them together.
 */
#include "BaseShowtimeService.h"

#include "Foundation/NSNotificationCenter.h"
#include "LocationDateManager.h"

BaseShowtimeService::~BaseShowtimeService() { NSNotificationCenter::defaultCenter()->removeObserver(this); }

void BaseShowtimeService::observeLocationAndDate() {
    // Held weakly, so the registrations don't keep the service alive; once locked, the service
    // stays alive until its fetch call returns.
    std::weak_ptr<NSObject> weak = shared_from_this();
    auto refetch = [weak](const NSNotification&) {
        if (auto alive = std::dynamic_pointer_cast<BaseShowtimeService>(weak.lock())) alive->fetch();
    };
    const auto center = NSNotificationCenter::defaultCenter();
    center->addObserver_selector_name_object(this, refetch, kLocationChangedNotification, nullptr);
    center->addObserver_selector_name_object(this, refetch, kDateChangedNotification, nullptr);
}

bool BaseShowtimeService::isLocationAvailable() { return LocationDateManager::sharedInstance()->hasLocation(); }

Theaters BaseShowtimeService::theatersOf(const Value& payload) {
    Theaters theaters;
    if (const Value::Array* elements = payload.asArray()) {
        for (const Value& element : *elements) {
            if (auto theater = element.asObject<Theater>()) theaters.push_back(std::move(theater));
        }
    }
    return theaters;
}
