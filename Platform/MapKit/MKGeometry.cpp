#include "MapKit/MKGeometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr double kMetresPerDegree = kCLEarthRadiusMeters * std::numbers::pi / 180.0;

}  // namespace

MKCoordinateRegion MKCoordinateRegionMakeWithDistance(CLLocationCoordinate2D center,
                                                      CLLocationDistance latitudinalMeters,
                                                      CLLocationDistance longitudinalMeters) {
    const double cosine = std::max(std::cos(center.latitude * std::numbers::pi / 180.0), 1e-6);
    MKCoordinateRegion region;
    region.center = center;
    region.span.latitudeDelta = std::min(latitudinalMeters / kMetresPerDegree, 180.0);
    region.span.longitudeDelta = std::min(longitudinalMeters / (kMetresPerDegree * cosine), 360.0);
    return region;
}

bool MKCoordinateRegionContainsCoordinate(const MKCoordinateRegion& region, CLLocationCoordinate2D coordinate) {
    if (std::abs(coordinate.latitude - region.center.latitude) > region.span.latitudeDelta / 2) return false;
    double dLongitude = std::fmod(std::abs(coordinate.longitude - region.center.longitude), 360.0);
    if (dLongitude > 180) dLongitude = 360 - dLongitude;
    return dLongitude <= region.span.longitudeDelta / 2;
}
