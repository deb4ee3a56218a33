#pragma once

#include <memory>
#include <string>

#include "CoreLocation/CLLocation.h"

// Distances and travel times for the theater screens and the theater sort, and driving directions
// in the desktop's map application. Class operations only.
class LocationUtil {
public:
    // Metres in one mile.
    static constexpr double kMetersPerMile = 1609.34;

    // Miles from the device's current placemark (LocationDateManager currentLocation) to the
    // location; -1.0 while the device's placemark is unknown (or has no position). Safe from any thread.
    static double distanceInMilesFromCurrentLocationTo(const std::shared_ptr<CLLocation>& location);
    // The great-circle distance between the two, in miles; -1.0 when either is missing.
    static double distanceInMilesFrom_To(const std::shared_ptr<CLLocation>& from, const std::shared_ptr<CLLocation>& to);
    static double distanceInMilesFromMeters(double meters);
};
