/*
 * Fetches the theaters around a coordinate and turns the answer into a named result. The
 * coordinate is formatted into request parameters, the adaptor makes the request, and the builder
 * parses the text; the result holds either the theater list or the fetch error.
 */
#include "TheatersCommand.h"

#include <cstdio>

#include "Foundation/ValueObject.h"
#include "TheaterBuilder.h"
#include "ThumbnailPayloads.h"
#include "WebServicesAdaptor.h"

std::shared_ptr<NSOperationQueue> TheatersCommand::sharedQueue() {
    // Built once, on first use, and never deleted, so the queue stays valid while other statics
    // are destroyed at exit.
    static const auto* queue = new std::shared_ptr<NSOperationQueue>([] {
        auto made = std::make_shared<NSOperationQueue>();
        made->setName("TheatersCommand");
        made->setMaxConcurrentOperationCount(3);
        return made;
    }());
    return *queue;
}

NSError TheatersCommand::fetchError() {
    return NSError::errorWithDescription(kErrorDomain, -1, kErrorDescription);
}

std::string TheatersCommand::locationParameters(double latitude, double longitude) {
    char lat[64];
    char lon[64];
    // "%f" writes six decimals, so 37.5 becomes "37.500000".
    std::snprintf(lat, sizeof lat, "%f", latitude);
    std::snprintf(lon, sizeof lon, "%f", longitude);
    return WebServicesAdaptor::getLocationStringForLatitude_forLongitude(lat, lon);
}

Value TheatersCommand::runCommandAndReturnContent() {
    const WebServicesResponse response = WebServicesAdaptor::instance()->getTheatersWithLocation_forDate_limit(
        locationParameters(latitude_, longitude_), date_, limit_);
    const std::string* text = feedText(response);
    // A text that is no theaters document (junk answered with 200) failed as an error status does:
    // the list says so rather than "no showtimes near".
    bool readable = false;
    const Theaters theaters = text ? TheaterBuilder::buildTheaters_limit_sort(*text, limit_, sort_, &readable) : Theaters();
    // The flag also stays false when there was no text, since the builder is not run then, so one
    // test covers both failures.
    if (!readable) return RetrievalContent::make(kResultName, Value(std::make_shared<NSErrorObject>(fetchError())));
    return RetrievalContent::make(kResultName, ThumbnailPayloads::objects(theaters));
}
