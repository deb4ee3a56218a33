#include "LocationUtil.h"

#include "LocationDateManager.h"

double LocationUtil::distanceInMilesFromCurrentLocationTo(const std::shared_ptr<CLLocation>& location) {
    const auto current = LocationDateManager::sharedInstance()->currentLocation();
    if (!current || !current->location()) return -1.0;
    return distanceInMilesFrom_To(current->location(), location);
}

double LocationUtil::distanceInMilesFrom_To(const std::shared_ptr<CLLocation>& from,
                                            const std::shared_ptr<CLLocation>& to) {
    if (!from || !to) return -1.0;
    return from->distanceFromLocation(*to) / kMetersPerMile;
}

double LocationUtil::distanceInMilesFromMeters(double meters) { return meters / kMetersPerMile; }
