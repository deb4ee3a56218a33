/*
 * Converts between coordinates, degree regions and flat Mercator map points, and does the
 * rectangle arithmetic on those points. Region helpers work in degrees on the sphere, while
 * rectangle helpers work on the plane, where y grows southward. The two meet in
 * MKMapPointForCoordinate and its inverse, on which the distance and region conversions are built.
 * Null rectangles are tested for first, because their infinite origin would spoil ordinary
 * arithmetic.
 */
#include "MapKit/MKGeometry.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace {

constexpr double kMetresPerDegree = kCLEarthRadiusMeters * std::numbers::pi / 180.0;

}  // namespace

MKCoordinateRegion MKCoordinateRegionMakeWithDistance(CLLocationCoordinate2D center,
                                                      CLLocationDistance latitudinalMeters,
                                                      CLLocationDistance longitudinalMeters) {
    // A degree of longitude shrinks with the cosine of the latitude: at 60 degrees the same metres
    // span twice the degrees they do at the equator. The floor avoids dividing by almost zero at
    // the poles, where the cap of 360 then applies.
    const double cosine = std::max(std::cos(center.latitude * std::numbers::pi / 180.0), 1e-6);
    MKCoordinateRegion region;
    region.center = center;
    region.span.latitudeDelta = std::min(latitudinalMeters / kMetresPerDegree, 180.0);
    region.span.longitudeDelta = std::min(longitudinalMeters / (kMetresPerDegree * cosine), 360.0);
    return region;
}

bool MKCoordinateRegionContainsCoordinate(const MKCoordinateRegion& region, CLLocationCoordinate2D coordinate) {
    if (std::abs(coordinate.latitude - region.center.latitude) > region.span.latitudeDelta / 2) return false;
    // Takes the shorter way round the globe: a centre at 179 and a coordinate at -179 differ by
    // 358, which becomes 2.
    double dLongitude = std::fmod(std::abs(coordinate.longitude - region.center.longitude), 360.0);
    if (dLongitude > 180) dLongitude = 360 - dLongitude;
    return dLongitude <= region.span.longitudeDelta / 2;
}

// --- Map points ---

namespace {

constexpr double kPi = std::numbers::pi;
// The projection's edge: the latitude whose Mercator y is +-pi.
constexpr double kMaxLatitude = 85.0511287798066;

}  // namespace

const MKMapRect MKMapRectNull{{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()},
                              {0, 0}};

// One infinite origin component is enough to make a rectangle null; the size is not consulted.
bool MKMapRectIsNull(const MKMapRect& rect) { return std::isinf(rect.origin.x) || std::isinf(rect.origin.y); }

bool MKMapRectIsEmpty(const MKMapRect& rect) {
    // A zero-sized rectangle at a finite origin is empty but not null, so MKMapRectUnion still
    // extends to include it.
    return MKMapRectIsNull(rect) || rect.size.width <= 0 || rect.size.height <= 0;
}

MKMapRect MKMapRectUnion(const MKMapRect& a, const MKMapRect& b) {
    // Without these checks a null rectangle's infinite far edge would give the union an infinite
    // size.
    if (MKMapRectIsNull(a)) return b;
    if (MKMapRectIsNull(b)) return a;
    const double minX = std::min(a.origin.x, b.origin.x), minY = std::min(a.origin.y, b.origin.y);
    const double maxX = std::max(MKMapRectGetMaxX(a), MKMapRectGetMaxX(b));
    const double maxY = std::max(MKMapRectGetMaxY(a), MKMapRectGetMaxY(b));
    return {{minX, minY}, {maxX - minX, maxY - minY}};
}

bool MKMapRectContainsPoint(const MKMapRect& rect, MKMapPoint point) {
    return !MKMapRectIsNull(rect) && point.x >= rect.origin.x && point.x <= MKMapRectGetMaxX(rect) &&
           point.y >= rect.origin.y && point.y <= MKMapRectGetMaxY(rect);
}

bool MKMapRectIntersectsRect(const MKMapRect& a, const MKMapRect& b) {
    if (MKMapRectIsNull(a) || MKMapRectIsNull(b)) return false;
    // Inclusive comparisons: rectangles that merely share an edge or corner intersect, and one
    // without area can intersect too.
    return a.origin.x <= MKMapRectGetMaxX(b) && b.origin.x <= MKMapRectGetMaxX(a) && a.origin.y <= MKMapRectGetMaxY(b) &&
           b.origin.y <= MKMapRectGetMaxY(a);
}

// Positive amounts shrink and negative ones grow. The size stops at zero: a width of 10 inset by 8
// gives 0, with the origin still moved by 8.
MKMapRect MKMapRectInset(const MKMapRect& rect, double dx, double dy) {
    if (MKMapRectIsNull(rect)) return rect;
    return {{rect.origin.x + dx, rect.origin.y + dy},
            {std::max(0.0, rect.size.width - 2 * dx), std::max(0.0, rect.size.height - 2 * dy)}};
}

MKMapPoint MKMapPointForCoordinate(CLLocationCoordinate2D coordinate) {
    // The clamp keeps the tangent and logarithm finite, as the projection runs to infinity at the
    // poles. Longitude is neither clamped nor wrapped, so 190 lands east of the world square.
    const double latitude = std::clamp(coordinate.latitude, -kMaxLatitude, kMaxLatitude) * kPi / 180.0;
    const double x = (coordinate.longitude + 180.0) / 360.0 * kMKMapWorldSide;
    const double mercator = std::log(std::tan(kPi / 4 + latitude / 2));
    // Mercator values from pi down to -pi map to y from 0 to the world side, flipping north to the
    // top. Latitude 0 falls halfway, at 134217728.
    const double y = (1.0 - mercator / kPi) / 2.0 * kMKMapWorldSide;
    return {x, y};
}

CLLocationCoordinate2D MKCoordinateForMapPoint(MKMapPoint point) {
    const double longitude = point.x / kMKMapWorldSide * 360.0 - 180.0;
    const double mercator = kPi * (1.0 - 2.0 * point.y / kMKMapWorldSide);
    const double latitude = (2.0 * std::atan(std::exp(mercator)) - kPi / 2) * 180.0 / kPi;
    return {latitude, longitude};
}

double MKMapPointsPerMeterAtLatitude(CLLocationDegrees latitude) {
    const double clamped = std::clamp(latitude, -kMaxLatitude, kMaxLatitude) * kPi / 180.0;
    const double equator = 2 * kPi * kCLEarthRadiusMeters;
    // A parallel's length shrinks by the cosine while its width in map points stays the same, so
    // at 60 degrees a metre takes twice the points it takes at the equator.
    return kMKMapWorldSide / (equator * std::cos(clamped));
}

double MKMetersPerMapPointAtLatitude(CLLocationDegrees latitude) { return 1.0 / MKMapPointsPerMeterAtLatitude(latitude); }

CLLocationDistance MKMetersBetweenMapPoints(MKMapPoint a, MKMapPoint b) {
    // Measured on the sphere, because the length of one map point varies with latitude.
    return CLGreatCircleDistance(MKCoordinateForMapPoint(a), MKCoordinateForMapPoint(b));
}

MKCoordinateRegion MKCoordinateRegionForMapRect(const MKMapRect& rect) {
    if (MKMapRectIsNull(rect)) return {};
    const CLLocationCoordinate2D topLeft = MKCoordinateForMapPoint(rect.origin);
    const CLLocationCoordinate2D bottomRight =
        MKCoordinateForMapPoint({MKMapRectGetMaxX(rect), MKMapRectGetMaxY(rect)});
    MKCoordinateRegion region;
    // The centre is the middle of the rectangle on the map, not the mean of its edge latitudes.
    // For the world's northern half it lies near 66.5 degrees, while the edges average about 42.5.
    region.center = MKCoordinateForMapPoint({MKMapRectGetMidX(rect), MKMapRectGetMidY(rect)});
    region.span.latitudeDelta = topLeft.latitude - bottomRight.latitude;
    region.span.longitudeDelta = bottomRight.longitude - topLeft.longitude;
    return region;
}

MKMapRect MKMapRectForCoordinateRegion(const MKCoordinateRegion& region) {
    const MKMapPoint a = MKMapPointForCoordinate({region.center.latitude + region.span.latitudeDelta / 2,
                                                  region.center.longitude - region.span.longitudeDelta / 2});
    const MKMapPoint b = MKMapPointForCoordinate({region.center.latitude - region.span.latitudeDelta / 2,
                                                  region.center.longitude + region.span.longitudeDelta / 2});
    // Taking minimum and absolute difference keeps the size non-negative even for negative spans.
    // A region crossing longitude 180 yields a rectangle running past the world's edge rather than
    // two pieces.
    return {{std::min(a.x, b.x), std::min(a.y, b.y)}, {std::abs(b.x - a.x), std::abs(b.y - a.y)}};
}
