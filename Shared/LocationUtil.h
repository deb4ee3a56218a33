#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "CoreLocation/CLLocation.h"
#include "Foundation/NSError.h"
#include "MapKit/MKDirectionsResponse.h"

// Distances and travel times for the theater screens and the theater sort, driving routes with a
// cache, and driving directions in the desktop's map site. Class operations only.
//
// The directions cache (500 routes, keyed by destination) is emptied on every
// "CurrentLocationChangedNotification", so a cached route always starts from the latest known
// device location.
class LocationUtil {
public:
    // Metres in one mile.
    static constexpr double kMetersPerMile = 1609.34;
    static constexpr size_t kDirectionsCacheLimit = 500;

    using RouteCallback =
        std::function<void(const std::shared_ptr<MKDirectionsResponse>& response, const std::optional<NSError>& error)>;

    // Empties the directions cache.
    static void clearDirectionsCache();
    // The driving route from the device's location to the destination: a cached answer at once, on
    // the calling thread; otherwise the map service's answer on the main thread (cached when it
    // came without an error).
    static void routeForLocation_withCallback(const std::shared_ptr<CLLocation>& destination, RouteCallback callback);
    // How many routes the cache holds (tests).
    static size_t directionsCacheCount();

    // Miles from the device's current placemark (LocationDateManager currentLocation) to the
    // location; -1.0 while the device's placemark is unknown (or has no position). Safe from any thread.
    static double distanceInMilesFromCurrentLocationTo(const std::shared_ptr<CLLocation>& location);
    // The great-circle distance between the two, in miles; -1.0 when either is missing.
    static double distanceInMilesFrom_To(const std::shared_ptr<CLLocation>& from, const std::shared_ptr<CLLocation>& to);
    static double distanceInMilesFromMeters(double meters);

    // "12 min" under an hour, "1 hr 30 min" from an hour on (the localized formats
    // "TimeToRouteMinutesFormat" and "TimeToRouteHourMinutesFormat"); whole minutes, truncated,
    // never under one minute.
    static std::string timeToRouteTimeString(double seconds);

    // The parts of an address the map site is given; empty parts are left out.
    struct DirectionsAddress {
        std::string streetAddress;
        std::string city;
        std::string state;
        std::string zipcode;
        std::string country;
        std::shared_ptr<CLLocation> location;
    };
    // Opens driving directions from the device's location to the address in the desktop's map site
    // (MKMapItem::openMapsWithItems_launchOptions). Answers whether they were handed over.
    static bool displayDirectionsToAddress(const DirectionsAddress& address);
    // The same for a theater's address (anything with streetAddress(), city(), state(), zipcode(),
    // country() and getLocation()). The mode is not consulted: the directions are always for driving.
    template <class Address, class Mode>
    static bool displayDirectionsToAddress_withDirectionsMode(const Address& address, Mode /*mode*/) {
        return displayDirectionsToAddress({address.streetAddress(), address.city(), address.state(), address.zipcode(),
                                           address.country(), address.getLocation()});
    }
    template <class Address, class Mode>
    static bool displayDirectionsToAddress_withDirectionsMode(const std::shared_ptr<Address>& address, Mode mode) {
        return address && displayDirectionsToAddress_withDirectionsMode(*address, mode);
    }
};
