/*
 * Answers distance, travel time and driving route questions, and hands addresses to the map site.
 * Routes go through a process-wide cache: a request looks there first, and otherwise asks the map
 * service and stores a good answer for the next caller. Distances from the device rely on the
 * placemark held by LocationDateManager, and its change notification is also what empties the
 * cache. Missing positions give -1.0 instead of an error, so callers must test for a negative
 * distance before sorting or showing it.
 */
#include "LocationUtil.h"

#include <algorithm>
#include <cmath>

#include "AddressBook/ABPerson.h"
#include "Foundation/NSBundle.h"
#include "Foundation/NSCache.h"
#include "Foundation/NSLog.h"
#include "Foundation/NSNotificationCenter.h"
#include "Foundation/NSString.h"
#include "LocationDateManager.h"
#include "MapKit/MKDirections.h"
#include "WrapCLLocation.h"

namespace {

using DirectionsCache = NSCache<std::shared_ptr<WrapCLLocation>, MKDirectionsResponse, WrapCLLocation::Hash,
                                WrapCLLocation::Equal>;

// The class's state, made on first use: the cache, and its emptying whenever the device's placemark
// changes. Never destroyed: a late notification may still reach it while the process exits.
DirectionsCache& directionsCache() {
    // The initializer runs once even when several threads come first together, so there is one
    // cache and one registration. Registering this late loses nothing, because the cache is empty
    // until then.
    static auto* cache = [] {
        auto* made = new std::shared_ptr<DirectionsCache>(std::make_shared<DirectionsCache>());
        (*made)->setCountLimit(LocationUtil::kDirectionsCacheLimit);
        // There is no object to register as the observer, so the address of this static stands in
        // as a unique, lasting identity.
        static const int observerKey = 0;
        NSNotificationCenter::defaultCenter()->addObserver_selector_name_object(
            &observerKey, [](const NSNotification&) { LocationUtil::clearDirectionsCache(); },
            kCurrentLocationChangedNotification, nullptr);
        return made;
    }();
    return **cache;
}

}  // namespace

void LocationUtil::clearDirectionsCache() { directionsCache().removeAllObjects(); }

size_t LocationUtil::directionsCacheCount() { return directionsCache().count(); }

void LocationUtil::routeForLocation_withCallback(const std::shared_ptr<CLLocation>& destination,
                                                 RouteCallback callback) {
    const auto key = WrapCLLocation::wrap(destination);
    // Without a destination the cache is skipped and the request goes out with no destination set;
    // whatever the service answers reaches the callback.
    if (auto cached = destination ? directionsCache().objectForKey(key) : nullptr) {
        NSLog("Cached Response: <%f, %f>, %@", destination->coordinate().latitude, destination->coordinate().longitude,
              cached);
        if (callback) callback(cached, std::nullopt);
        return;
    }
    auto request = std::make_shared<MKDirectionsRequest>();
    request->setSource(MKMapItem::mapItemForCurrentLocation());
    if (destination)
        request->setDestination(MKMapItem::initWithPlacemark(
            MKPlacemark::initWithCoordinate_addressDictionary(destination->coordinate(), Value())));
    request->setDepartureDate(NSDate::date());
    request->setTransportType(MKDirectionsTransportTypeAutomobile);
    auto directions = std::make_shared<MKDirections>(request);
    directions->calculateDirectionsWithCompletionHandler(
        [key, callback = std::move(callback)](const std::shared_ptr<MKDirectionsResponse>& response,
                                              const std::optional<NSError>& error) {
            // Failed answers are not stored, so the next request for the same destination asks the
            // service again. The key is captured as a shared pointer and stays valid until the
            // answer comes.
            if (response && !error && key->location()) directionsCache().setObject_forKey(response, key);
            if (callback) callback(response, error);
        });
}

double LocationUtil::distanceInMilesFromCurrentLocationTo(const std::shared_ptr<CLLocation>& location) {
    const auto current = LocationDateManager::sharedInstance()->currentLocation();
    if (!current || !current->location()) return -1.0;
    return distanceInMilesFrom_To(current->location(), location);
}

double LocationUtil::distanceInMilesFrom_To(const std::shared_ptr<CLLocation>& from,
                                            const std::shared_ptr<CLLocation>& to) {
    if (!from || !to) return -1.0;
    // For example, 3218.68 metres / 1609.34 gives 2.0 miles.
    return from->distanceFromLocation(*to) / kMetersPerMile;
}

double LocationUtil::distanceInMilesFromMeters(double meters) { return meters / kMetersPerMile; }

std::string LocationUtil::timeToRouteTimeString(double seconds) {
    // Negative or absurd times (never from the map service) count as no time at all. A drive always
    // takes some time: anything under a minute reads "1 min", never "0 min".
    const double wholeMinutes = seconds > 0 && seconds < 1e12 ? std::trunc(seconds / 60) : 0;
    // The range check above keeps the cast within int64_t, and a NaN fails it too and ends as 1.
    // So 59 seconds gives 1 minute, and 3599 seconds truncates to 59.
    const auto minutes = std::max<int64_t>(1, static_cast<int64_t>(wholeMinutes));
    const auto bundle = NSBundle::mainBundle();
    if (minutes < 60)
        return NSString::stringWithFormat(bundle->localizedStringForKey_value_table("TimeToRouteMinutesFormat"),
                                          minutes);
    // 5430 seconds is 90 whole minutes: 90 / 60 = 1 hour and 90 % 60 = 30 minutes. Exactly 3600
    // seconds gives 1 hour and 0 minutes.
    return NSString::stringWithFormat(bundle->localizedStringForKey_value_table("TimeToRouteHourMinutesFormat"),
                                      minutes / 60, minutes % 60);
}

bool LocationUtil::displayDirectionsToAddress(const DirectionsAddress& address) {
    Value dictionary = Value::dictionary({});
    auto add = [&](const char* key, const std::string& part) {
        if (!part.empty()) dictionary.set(key, part);
    };
    add(kABPersonAddressStreetKey, address.streetAddress);
    add(kABPersonAddressCityKey, address.city);
    add(kABPersonAddressStateKey, address.state);
    add(kABPersonAddressZIPKey, address.zipcode);
    add(kABPersonAddressCountryKey, address.country);
    // An address without a location gets the invalid coordinate rather than 0, 0, which is a real
    // point on the map; the address parts then have to identify the place.
    const CLLocationCoordinate2D coordinate =
        address.location ? address.location->coordinate() : kCLLocationCoordinate2DInvalid;
    auto placemark = MKPlacemark::initWithCoordinate_addressDictionary(coordinate, dictionary);
    auto theater = MKMapItem::initWithPlacemark(placemark);
    // The order of the items matters: the first is the start of the route and the second its
    // destination.
    return MKMapItem::openMapsWithItems_launchOptions(
        {MKMapItem::mapItemForCurrentLocation(), theater},
        Value::dictionary({{MKLaunchOptionsDirectionsModeKey, MKLaunchOptionsDirectionsModeDriving}}));
}
