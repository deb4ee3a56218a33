#pragma once

#include "CoreLocation/CLLocation.h"

// A region's size in degrees.
struct MKCoordinateSpan {
    CLLocationDegrees latitudeDelta = 0;
    CLLocationDegrees longitudeDelta = 0;
};

// A rectangle of latitudes and longitudes around a centre.
struct MKCoordinateRegion {
    CLLocationCoordinate2D center;
    MKCoordinateSpan span;
};

// The region centred on `center` spanning the given metres north to south and east to west (on the
// sphere the distances use; the longitude span widens with the latitude).
MKCoordinateRegion MKCoordinateRegionMakeWithDistance(CLLocationCoordinate2D center,
                                                      CLLocationDistance latitudinalMeters,
                                                      CLLocationDistance longitudinalMeters);

// Whether the coordinate lies within the region (edges included; the longitude wraps at 180).
bool MKCoordinateRegionContainsCoordinate(const MKCoordinateRegion& region, CLLocationCoordinate2D coordinate);

// --- Map points: a flat Web-Mercator world ---
//
// The world is a square of kMKMapWorldSide x kMKMapWorldSide map points (2^28): x grows east from
// longitude -180, y grows south from the top latitude (about 85.05 degrees, where the projection's
// square ends). Latitudes beyond it are clamped to the edge.
inline constexpr double kMKMapWorldSide = 268435456.0;

struct MKMapPoint {
    double x = 0;
    double y = 0;
    friend bool operator==(const MKMapPoint&, const MKMapPoint&) = default;
};

struct MKMapSize {
    double width = 0;
    double height = 0;
    friend bool operator==(const MKMapSize&, const MKMapSize&) = default;
};

struct MKMapRect {
    MKMapPoint origin;
    MKMapSize size;
    friend bool operator==(const MKMapRect&, const MKMapRect&) = default;
};

// The null rectangle: the union's identity, "no area at all" (its origin is infinite).
extern const MKMapRect MKMapRectNull;
// The whole world.
inline constexpr MKMapRect MKMapRectWorld{{0, 0}, {kMKMapWorldSide, kMKMapWorldSide}};

inline constexpr MKMapPoint MKMapPointMake(double x, double y) { return {x, y}; }
inline constexpr MKMapRect MKMapRectMake(double x, double y, double width, double height) {
    return {{x, y}, {width, height}};
}
bool MKMapRectIsNull(const MKMapRect& rect);
// Null, or no width or no height.
bool MKMapRectIsEmpty(const MKMapRect& rect);
inline double MKMapRectGetMinX(const MKMapRect& r) { return r.origin.x; }
inline double MKMapRectGetMinY(const MKMapRect& r) { return r.origin.y; }
inline double MKMapRectGetMaxX(const MKMapRect& r) { return r.origin.x + r.size.width; }
inline double MKMapRectGetMaxY(const MKMapRect& r) { return r.origin.y + r.size.height; }
inline double MKMapRectGetMidX(const MKMapRect& r) { return r.origin.x + r.size.width / 2; }
inline double MKMapRectGetMidY(const MKMapRect& r) { return r.origin.y + r.size.height / 2; }
// The smallest rectangle holding both; a null one gives the other.
MKMapRect MKMapRectUnion(const MKMapRect& a, const MKMapRect& b);
bool MKMapRectContainsPoint(const MKMapRect& rect, MKMapPoint point);
bool MKMapRectIntersectsRect(const MKMapRect& a, const MKMapRect& b);
MKMapRect MKMapRectInset(const MKMapRect& rect, double dx, double dy);

// The projection and its inverse (a round trip gives the coordinate back within 1e-9 degrees
// inside the projection's latitudes).
MKMapPoint MKMapPointForCoordinate(CLLocationCoordinate2D coordinate);
CLLocationCoordinate2D MKCoordinateForMapPoint(MKMapPoint point);
// Map points per metre on the ground at the latitude (the projection stretches toward the poles).
double MKMapPointsPerMeterAtLatitude(CLLocationDegrees latitude);
double MKMetersPerMapPointAtLatitude(CLLocationDegrees latitude);
// The great-circle distance between two map points' coordinates.
CLLocationDistance MKMetersBetweenMapPoints(MKMapPoint a, MKMapPoint b);
// The region (centre and spans in degrees) a map rectangle covers, and the rectangle of a region.
MKCoordinateRegion MKCoordinateRegionForMapRect(const MKMapRect& rect);
MKMapRect MKMapRectForCoordinateRegion(const MKCoordinateRegion& region);
