#pragma once

#include <memory>
#include <string>

#include "Foundation/NSDate.h"
#include "Foundation/NSObject.h"

using CLLocationDegrees = double;
using CLLocationDistance = double;   // metres
using CLLocationAccuracy = double;   // metres; negative means invalid
using CLLocationDirection = double;
using CLLocationSpeed = double;

// A point on the earth in degrees (WGS 84).
struct CLLocationCoordinate2D {
    CLLocationDegrees latitude = 0;
    CLLocationDegrees longitude = 0;

    friend bool operator==(const CLLocationCoordinate2D&, const CLLocationCoordinate2D&) = default;
};

inline constexpr CLLocationCoordinate2D CLLocationCoordinate2DMake(CLLocationDegrees latitude,
                                                                  CLLocationDegrees longitude) {
    return {latitude, longitude};
}

// Latitude within [-90, 90] and longitude within [-180, 180], both finite.
bool CLLocationCoordinate2DIsValid(CLLocationCoordinate2D coordinate);

// An invalid coordinate, for a place whose position is unknown.
inline constexpr CLLocationCoordinate2D kCLLocationCoordinate2DInvalid = {-180.0, -180.0};

// Accuracies a location manager can be asked for (desiredAccuracy), best first.
inline constexpr CLLocationAccuracy kCLLocationAccuracyBestForNavigation = -2;
inline constexpr CLLocationAccuracy kCLLocationAccuracyBest = -1;
inline constexpr CLLocationAccuracy kCLLocationAccuracyNearestTenMeters = 10;
inline constexpr CLLocationAccuracy kCLLocationAccuracyHundredMeters = 100;
inline constexpr CLLocationAccuracy kCLLocationAccuracyKilometer = 1000;
inline constexpr CLLocationAccuracy kCLLocationAccuracyThreeKilometers = 3000;

// A distance filter that lets every update through.
inline constexpr CLLocationDistance kCLDistanceFilterNone = -1;

// The mean earth radius the distances are computed on, in metres.
inline constexpr double kCLEarthRadiusMeters = 6371008.8;

// A position with its accuracy and the time it was taken. Immutable once made, so it can be shared
// between threads freely.
class CLLocation : public NSObject {
public:
    // A location taken now with an accuracy of 0 metres.
    CLLocation(CLLocationDegrees latitude, CLLocationDegrees longitude);
    CLLocation(CLLocationCoordinate2D coordinate, CLLocationDistance altitude, CLLocationAccuracy horizontalAccuracy,
               CLLocationAccuracy verticalAccuracy, NSDate timestamp);

    static std::shared_ptr<CLLocation> initWithLatitude_longitude(CLLocationDegrees latitude,
                                                                  CLLocationDegrees longitude);
    static std::shared_ptr<CLLocation> initWithCoordinate_altitude_horizontalAccuracy_verticalAccuracy_timestamp(
        CLLocationCoordinate2D coordinate, CLLocationDistance altitude, CLLocationAccuracy horizontalAccuracy,
        CLLocationAccuracy verticalAccuracy, NSDate timestamp);

    CLLocationCoordinate2D coordinate() const { return coordinate_; }
    CLLocationDistance altitude() const { return altitude_; }
    CLLocationAccuracy horizontalAccuracy() const { return horizontalAccuracy_; }
    CLLocationAccuracy verticalAccuracy() const { return verticalAccuracy_; }
    NSDate timestamp() const { return timestamp_; }

    // The great-circle (haversine) distance in metres on a sphere of kCLEarthRadiusMeters; altitude
    // is not counted. 0 for the same coordinate.
    CLLocationDistance distanceFromLocation(const CLLocation& location) const;

    // "<+lat,+lon> +/- accuracy m"; only for debugging, never written to the console by this program.
    std::string description() const override;

private:
    CLLocationCoordinate2D coordinate_;
    CLLocationDistance altitude_ = 0;
    CLLocationAccuracy horizontalAccuracy_ = 0;
    CLLocationAccuracy verticalAccuracy_ = -1;
    NSDate timestamp_;
};

// The great-circle distance in metres between two coordinates (see distanceFromLocation).
CLLocationDistance CLGreatCircleDistance(CLLocationCoordinate2D a, CLLocationCoordinate2D b);
