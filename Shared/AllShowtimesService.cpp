/*
 * Asks ShowtimeManager for theaters and turns its notification into a response: theaters for an
 * array, the error for an NSErrorObject, otherwise neither.
 */
#include "AllShowtimesService.h"

#include "Foundation/ValueObject.h"
#include "ShowtimeManager.h"

std::shared_ptr<AllShowtimesService> AllShowtimesService::init() {
    auto service = std::make_shared<AllShowtimesService>();
    service->observeLocationAndDate();
    return service;
}

void AllShowtimesService::fetch() {
    BaseService::fetch();
    if (!isLocationAvailable()) {
        respond(std::nullopt, std::nullopt);
        return;
    }
    // shared_from_this needs the service to be owned by a shared_ptr, as init() arranges; the cast
    // restores the derived type.
    auto self = std::dynamic_pointer_cast<AllShowtimesService>(shared_from_this());
    // An unset date and a limit of 0 are passed on as they are, not replaced here.
    ShowtimeManager::retrieve_forDate_limit_sort(self, date_, limit_, sort_);
}

void AllShowtimesService::retrieved(const NSNotification& notification) {
    const Value payload = ValueObject::valueForObject(notification.object());
    if (payload.isArray()) {
        respond(theatersOf(payload), std::nullopt);
    } else if (auto error = std::dynamic_pointer_cast<NSErrorObject>(notification.object())) {
        respond(std::nullopt, error->error());
    } else {
        respond(std::nullopt, std::nullopt);
    }
    ShowtimeManager::stopObservingTheatersForRetriever(this);
}
