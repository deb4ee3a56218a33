/*
 * Looks places up in the gazetteer at once, on the caller's thread, and delivers the result later
 * through a block on the main queue. Both lookups end in answer(), which numbers the request and
 * parks its handler. The queued block takes the handler back only if its number is still the one
 * in progress, so a request that was replaced or cancelled does not deliver as well. mutex_ guards
 * the number and the handler, and handlers run outside it.
 */
#include "CoreLocation/CLGeocoder.h"

#include "CoreLocation/CLGazetteer.h"
#include "Dispatch/Dispatch.h"
#include "ObjC/ObjCClass.h"

OBJC_REGISTER_CLASS(CLGeocoder, NSObject);

namespace {

NSError geocodeError(CLError code) { return NSError::errorWithDomain(kCLErrorDomain, code); }

}  // namespace

void CLGeocoder::reverseGeocodeLocation_completionHandler(const std::shared_ptr<CLLocation>& location,
                                                           CLGeocodeCompletionHandler handler) {
    std::vector<std::shared_ptr<CLPlacemark>> placemarks;
    if (location) {
        const auto gazetteer = CLGazetteer::shared();
        // The placemark takes the town's first postal code, so a town in the gazetteer must have
        // at least one.
        if (const auto* place = gazetteer->nearest(location->coordinate(), kReverseGeocodeRadiusMetres))
            placemarks.push_back(CLGazetteer::placemark(*place, place->postalCodes.front(), location));
    }
    answer(std::move(placemarks), std::move(handler));
}

void CLGeocoder::geocodeAddressString_completionHandler(const std::string& address,
                                                        CLGeocodeCompletionHandler handler) {
    std::vector<std::shared_ptr<CLPlacemark>> placemarks;
    const auto gazetteer = CLGazetteer::shared();
    // True for digits and spaces alone: "75001" counts as a code, "Paris 75001" does not. An empty
    // address also gives true.
    const bool byCode = address.find_first_not_of("0123456789 ") == std::string::npos;
    for (const auto& match : gazetteer->search(address))
        placemarks.push_back(CLGazetteer::placemark(*match.place, match.postalCode, nullptr, byCode));
    answer(std::move(placemarks), std::move(handler));
}

void CLGeocoder::answer(std::vector<std::shared_ptr<CLPlacemark>> placemarks, CLGeocodeCompletionHandler handler) {
    CLGeocodeCompletionHandler cancelled;
    uint64_t request = 0;
    {
        std::lock_guard lock(mutex_);
        if (current_) cancelled = std::move(pendingHandler_);
        // Numbers start at 1 and only grow, so 0 can mean none and an old block cannot match a
        // newer request.
        request = current_ = next_++;
        pendingHandler_ = handler;
    }
    if (cancelled) {
        dispatch_async(dispatch_get_main_queue(),
                       [cancelled] { cancelled({}, geocodeError(kCLErrorGeocodeCanceled)); });
    }
    std::weak_ptr<NSObject> weak = weak_from_this();
    dispatch_async(dispatch_get_main_queue(), [weak, request, placemarks = std::move(placemarks)] {
        // The block holds the geocoder weakly: if it is gone before the main queue gets here, the
        // handler is not called.
        auto self = std::static_pointer_cast<CLGeocoder>(weak.lock());
        if (!self) return;
        CLGeocodeCompletionHandler deliver;
        {
            std::lock_guard lock(self->mutex_);
            if (self->current_ != request) return;  // cancelled meanwhile; its handler was told
            self->current_ = 0;
            deliver = std::move(self->pendingHandler_);
            // A moved-from std::function has an unspecified value, so it is emptied explicitly.
            self->pendingHandler_ = nullptr;
        }
        if (!deliver) return;
        if (placemarks.empty()) deliver({}, geocodeError(kCLErrorGeocodeFoundNoResult));
        else deliver(placemarks, std::nullopt);
    });
}

void CLGeocoder::cancelGeocode() {
    CLGeocodeCompletionHandler cancelled;
    {
        std::lock_guard lock(mutex_);
        if (!current_) return;
        current_ = 0;
        cancelled = std::move(pendingHandler_);
        pendingHandler_ = nullptr;
    }
    if (cancelled) {
        dispatch_async(dispatch_get_main_queue(),
                       [cancelled] { cancelled({}, geocodeError(kCLErrorGeocodeCanceled)); });
    }
}

bool CLGeocoder::isGeocoding() const {
    std::lock_guard lock(mutex_);
    return current_ != 0;
}
