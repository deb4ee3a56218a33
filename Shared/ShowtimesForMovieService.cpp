/*
 * Asks for the theaters of one movie and turns the answer into a response. `fetch` registers the
 * service itself as retriever, so the answer comes back through `retrieved`; without a location it
 * responds at once with neither theaters nor error.
 */
#include "ShowtimesForMovieService.h"

#include "Foundation/ValueObject.h"
#include "ShowtimeManager.h"

std::shared_ptr<ShowtimesForMovieService> ShowtimesForMovieService::initWithMovieID(std::string uid) {
    auto service = std::make_shared<ShowtimesForMovieService>();
    service->setUid(std::move(uid));
    // Comes after the uid is set, so whatever the observation sets off finds its movie.
    service->observeLocationAndDate();
    return service;
}

void ShowtimesForMovieService::fetch() {
    BaseService::fetch();
    if (!isLocationAvailable()) {
        respond(std::nullopt, std::nullopt);
        return;
    }
    auto self = std::dynamic_pointer_cast<ShowtimesForMovieService>(shared_from_this());
    ShowtimeManager::retrieve_forMovie(self, uid_);
}

void ShowtimesForMovieService::retrieved(const NSNotification& notification) {
    const Value payload = ValueObject::valueForObject(notification.object());
    if (payload.isArray()) {
        respond(theatersOf(payload), std::nullopt);
    } else if (auto error = std::dynamic_pointer_cast<NSErrorObject>(notification.object())) {
        respond(std::nullopt, error->error());
    } else {
        respond(std::nullopt, std::nullopt);
    }
}
