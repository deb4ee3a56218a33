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
