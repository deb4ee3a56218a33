#include <gtest/gtest.h>

#include "LocationDateManager.h"
#include "LocationUtil.h"

namespace {

std::shared_ptr<CLPlacemark> placemarkAt(double latitude, double longitude, std::string locality = "Here") {
    CLPlacemark::Fields fields;
    fields.name = locality;
    fields.locality = std::move(locality);
    return std::make_shared<CLPlacemark>(CLLocation::initWithLatitude_longitude(latitude, longitude), fields);
}

class LocationUtilTest : public ::testing::Test {
protected:
    void TearDown() override { LocationDateManager::sharedInstance()->setCurrentLocation(nullptr); }
};

TEST_F(LocationUtilTest, MilesFromMetres) {
    EXPECT_DOUBLE_EQ(LocationUtil::distanceInMilesFromMeters(1609.34), 1.0);
    EXPECT_DOUBLE_EQ(LocationUtil::distanceInMilesFromMeters(3218.68), 2.0);
    EXPECT_DOUBLE_EQ(LocationUtil::distanceInMilesFromMeters(0), 0.0);
}

TEST_F(LocationUtilTest, DistanceFromTheDevicesPlacemarkOrMinusOneWithoutIt) {
    auto manager = LocationDateManager::sharedInstance();
    const auto destination = CLLocation::initWithLatitude_longitude(0, 1);
    manager->setCurrentLocation(nullptr);
    EXPECT_EQ(LocationUtil::distanceInMilesFromCurrentLocationTo(destination), -1.0);

    manager->setCurrentLocation(placemarkAt(0, 0));
    EXPECT_NEAR(LocationUtil::distanceInMilesFromCurrentLocationTo(destination), 111195.08 / 1609.34, 1e-3);
    EXPECT_EQ(LocationUtil::distanceInMilesFromCurrentLocationTo(nullptr), -1.0);

    // A placemark without a position counts as no current location.
    manager->setCurrentLocation(std::make_shared<CLPlacemark>(nullptr, CLPlacemark::Fields{}));
    EXPECT_EQ(LocationUtil::distanceInMilesFromCurrentLocationTo(destination), -1.0);
}

}  // namespace
