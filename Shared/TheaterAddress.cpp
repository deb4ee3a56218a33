/*
 * Turns the stored parts of a postal address into display lines through localized formats, and its
 * coordinates into a location and a driving route. The city line is the shared piece:
 * cityAndState() builds and caches it, and both longer forms are made from it. The route lookup is
 * asynchronous unless the route is cached, and holds the address until its callback is released.
 */
#include "TheaterAddress.h"

#include "Foundation/NSBundle.h"
#include "Foundation/NSLog.h"
#include "LocationUtil.h"
#include "MapKit/MKDirectionsResponse.h"
#include "Foundation/NSString.h"
#include "ObjC/ObjCClass.h"

OBJC_REGISTER_CLASS(TheaterAddress, NSObject);

const std::string& TheaterAddress::cityAndState() const {
    // The optional tells "not computed yet" from "computed as empty", so an address without parts
    // is not rebuilt on each call. The returned reference points into the cache and ends when a
    // setter resets it.
    if (!cityAndState_) {
        std::string line = city_;
        if (!state_.empty()) line += NSString::stringWithFormat(NSLocalizedString("TheaterAddressAppendStateFormat"), state_);
        if (!zipcode_.empty()) line += NSString::stringWithFormat(NSLocalizedString("TheaterAddressAppendZipcodeFormat"), zipcode_);
        cityAndState_ = std::move(line);
    }
    return *cityAndState_;
}

std::string TheaterAddress::getStreetAddress() const {
    const std::string& cityLine = cityAndState();
    if (!streetAddress_.empty() && !cityLine.empty()) {
        return NSString::stringWithFormat(NSLocalizedString("TheaterAddressCityStateFormat"), streetAddress_, cityLine);
    }
    return streetAddress_.empty() ? cityLine : streetAddress_;
}

std::string TheaterAddress::getFullAddress() const {
    // Unlike getStreetAddress(), this applies the format even when one side is empty.
    return NSString::stringWithFormat(NSLocalizedString("TheaterAddressFullAddressFormat"), streetAddress_, cityAndState());
}

std::shared_ptr<CLLocation> TheaterAddress::getLocation() const {
    return CLLocation::initWithLatitude_longitude(latitude_, longitude_);
}

void TheaterAddress::lookupRoute(
    std::function<void(std::shared_ptr<TheaterAddress> address, std::shared_ptr<MKRoute> route)> block) {
    auto self = std::static_pointer_cast<TheaterAddress>(std::const_pointer_cast<NSObject>(weak_from_this().lock()));
    if (!self) return;  // only an address owned by a shared_ptr can be handed to the block
    LocationUtil::routeForLocation_withCallback(
        getLocation(), [self, block = std::move(block)](const std::shared_ptr<MKDirectionsResponse>& response,
                                                        const std::optional<NSError>& error) {
            if (error) NSLog("%@", error->localizedDescription());
            // An answer can arrive without an error and still hold no route, so front() is reached
            // only after this check.
            if (!response || response->routes().empty() || !block) return;
            block(self, response->routes().front());
        });
}
