/*
 * Checks the distance, validity and description code of the location types against values known
 * beforehand. Distances come from a table of city pairs and awkward geometry, then from points
 * that coincide or lie a metre apart. The placemark test builds a record from a location and a set
 * of fields, then reads it back directly, through its description and through a copy.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "CoreLocation/CLLocation.h"
#include "CoreLocation/CLPlacemark.h"

namespace {

TEST(CLLocationTest, GreatCircleDistancesBetweenKnownPlaces) {
    struct Case {
        CLLocationCoordinate2D a, b;
        double metres;     // reference great-circle distance on the mean earth radius
        double tolerance;  // metres
    };
    // The date line row has longitudes 359 degrees apart, yet the expected distance is that of one
    // degree. The last two rows span half the circumference, pi times the radius, where rounding
    // can push an inverse sine's argument past 1.
    const Case cases[] = {
        {{0, 0}, {0, 1}, 111195.08, 1},                                // one degree on the equator
        {{0, 0}, {1, 0}, 111195.08, 1},                                // one degree of latitude
        {{40.7128, -74.0060}, {34.0522, -118.2437}, 3935746, 2000},     // New York to Los Angeles
        {{51.5074, -0.1278}, {48.8566, 2.3522}, 343556, 500},           // London to Paris
        {{0, 179.5}, {0, -179.5}, 111195.08, 1},                       // across the date line
        {{90, 0}, {-90, 0}, M_PI * kCLEarthRadiusMeters, 1},           // pole to pole
        {{10, 10}, {-10, -170}, M_PI * kCLEarthRadiusMeters, 1},       // antipodes
    };
    for (const Case& c : cases) {
        const CLLocation a(c.a.latitude, c.a.longitude), b(c.b.latitude, c.b.longitude);
        EXPECT_NEAR(a.distanceFromLocation(b), c.metres, c.tolerance) << a.description() << " " << b.description();
        EXPECT_DOUBLE_EQ(a.distanceFromLocation(b), b.distanceFromLocation(a));
    }
}

TEST(CLLocationTest, SameCoordinateIsExactlyZeroAndCloseOnesAreNot) {
    const CLLocation a(37.33182, -122.03118), same(37.33182, -122.03118);
    // Exact equality: rounding residue for identical points would fail.
    EXPECT_EQ(a.distanceFromLocation(same), 0.0);
    // About one metre north.
    const CLLocation near(37.33182 + 1.0 / 111195.08, -122.03118);
    // One metre is about 1.57e-7 radians, whose cosine differs from 1 by only 1.2e-14, so a plain
    // arccosine formula could miss this tolerance.
    EXPECT_NEAR(a.distanceFromLocation(near), 1.0, 1e-3);
    EXPECT_GT(a.distanceFromLocation(near), 0.0);
}

TEST(CLLocationTest, CoordinateValidity) {
    EXPECT_TRUE(CLLocationCoordinate2DIsValid({0, 0}));
    // Both limits are inclusive.
    EXPECT_TRUE(CLLocationCoordinate2DIsValid({-90, 180}));
    EXPECT_FALSE(CLLocationCoordinate2DIsValid(kCLLocationCoordinate2DInvalid));
    EXPECT_FALSE(CLLocationCoordinate2DIsValid({91, 0}));
    // NaN fails every ordered comparison, so a check that only looks for values beyond the limits
    // would let it through.
    EXPECT_FALSE(CLLocationCoordinate2DIsValid({0, std::numeric_limits<double>::quiet_NaN()}));
}

TEST(CLPlacemarkTest, DescriptionNamesThePlaceButNeverItsCoordinate) {
    CLPlacemark::Fields fields;
    fields.name = "Springfield, IL 62701";
    fields.locality = "Springfield";
    fields.postalCode = "62701";
    const CLPlacemark placemark(CLLocation::initWithLatitude_longitude(39.7817, -89.6501), fields);
    EXPECT_EQ(placemark.locality(), "Springfield");
    EXPECT_EQ(placemark.location()->coordinate().latitude, 39.7817);
    // The prefix also catches a latitude rounded to two decimals.
    EXPECT_EQ(placemark.description().find("39.78"), std::string::npos);
    EXPECT_NE(placemark.description().find("Springfield"), std::string::npos);
    EXPECT_EQ(CLPlacemark::initWithPlacemark(placemark)->postalCode(), "62701");
}

}  // namespace
