/*
 * Holds a position with its accuracy and time, checks that coordinates are in range and measures
 * distances over a sphere. The factory functions build shared objects through the constructors,
 * and distanceFromLocation hands both coordinates to CLGreatCircleDistance, which uses nothing but
 * latitude and longitude.
 */
#include "CoreLocation/CLLocation.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "Foundation/NSString.h"
#include "ObjC/ObjCClass.h"

OBJC_REGISTER_CLASS(CLLocation, NSObject);

// The bounds themselves are valid, so the poles and both 180 degree meridians pass.
// kCLLocationCoordinate2DInvalid fails because its latitude of -180 is below -90.
bool CLLocationCoordinate2DIsValid(CLLocationCoordinate2D c) {
    return std::isfinite(c.latitude) && std::isfinite(c.longitude) && c.latitude >= -90 && c.latitude <= 90 &&
           c.longitude >= -180 && c.longitude <= 180;
}

CLLocationDistance CLGreatCircleDistance(CLLocationCoordinate2D a, CLLocationCoordinate2D b) {
    if (a == b) return 0;
    constexpr double toRadians = std::numbers::pi / 180.0;
    const double phi1 = a.latitude * toRadians, phi2 = b.latitude * toRadians;
    const double dPhi = (b.latitude - a.latitude) * toRadians;
    // The difference needs no wrapping at the 180 degree meridian: from 179 to -179 it is -358
    // degrees, and the squared sine of its half equals that of 1 degree, as for a 2 degree step.
    const double dLambda = (b.longitude - a.longitude) * toRadians;
    const double s = std::sin(dPhi / 2), t = std::sin(dLambda / 2);
    double h = s * s + std::cos(phi1) * std::cos(phi2) * t * t;
    // Rounding can carry h just past 1 for nearly opposite points, and asin would then give NaN.
    h = std::clamp(h, 0.0, 1.0);
    // One degree of latitude, from (0, 0) to (1, 0), comes to about 111195 metres.
    return 2 * kCLEarthRadiusMeters * std::asin(std::sqrt(h));
}

// The vertical accuracy of -1 marks the altitude of 0 as invalid.
CLLocation::CLLocation(CLLocationDegrees latitude, CLLocationDegrees longitude)
    : CLLocation({latitude, longitude}, 0, 0, -1, NSDate::date()) {}

CLLocation::CLLocation(CLLocationCoordinate2D coordinate, CLLocationDistance altitude,
                       CLLocationAccuracy horizontalAccuracy, CLLocationAccuracy verticalAccuracy, NSDate timestamp)
    : coordinate_(coordinate),
      altitude_(altitude),
      horizontalAccuracy_(horizontalAccuracy),
      verticalAccuracy_(verticalAccuracy),
      timestamp_(timestamp) {}

std::shared_ptr<CLLocation> CLLocation::initWithLatitude_longitude(CLLocationDegrees latitude,
                                                                   CLLocationDegrees longitude) {
    return std::make_shared<CLLocation>(latitude, longitude);
}

std::shared_ptr<CLLocation> CLLocation::initWithCoordinate_altitude_horizontalAccuracy_verticalAccuracy_timestamp(
    CLLocationCoordinate2D coordinate, CLLocationDistance altitude, CLLocationAccuracy horizontalAccuracy,
    CLLocationAccuracy verticalAccuracy, NSDate timestamp) {
    return std::make_shared<CLLocation>(coordinate, altitude, horizontalAccuracy, verticalAccuracy, timestamp);
}

CLLocationDistance CLLocation::distanceFromLocation(const CLLocation& location) const {
    return CLGreatCircleDistance(coordinate_, location.coordinate_);
}

std::string CLLocation::description() const {
    return NSString::stringWithFormat("<%+.8f,%+.8f> +/- %.2fm", coordinate_.latitude, coordinate_.longitude,
                                      horizontalAccuracy_);
}
