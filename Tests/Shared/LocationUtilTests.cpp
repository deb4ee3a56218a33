/*
 * Checks the helpers of LocationUtil for distances, travel times, routes and map links, and the
 * equality and hash of WrapCLLocation. The fixture puts the device in San Francisco with
 * permission given and empties the route cache around each test, because that cache outlives a
 * single test. Routes are requested through one helper that waits for the answer and can tell a
 * cached answer from a calculated one by whether it came before the call returned.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CoreLocation/CLLocationSettings.h"
#include "Foundation/NSNotificationCenter.h"
#include "LocationDateManager.h"
#include "LocationUtil.h"
#include "MapKit/MKDirections.h"
#include "Support/RunLoopTestSupport.h"
#include "UIKit/UIApplication.h"
#include "WrapCLLocation.h"

namespace {

std::shared_ptr<CLPlacemark> placemarkAt(double latitude, double longitude, std::string locality = "Here") {
    CLPlacemark::Fields fields;
    // The name is copied before the next line moves the string away; the other way round it could
    // end up empty.
    fields.name = locality;
    fields.locality = std::move(locality);
    return std::make_shared<CLPlacemark>(CLLocation::initWithLatitude_longitude(latitude, longitude), fields);
}

class LocationUtilTest : public ::testing::Test {
protected:
    void SetUp() override {
        CLLocationSettings::setAuthorizationStatus(kCLAuthorizationStatusAuthorizedWhenInUse);
        CLLocationSettings::setLocationServicesEnabled(true);
        CLLocationSettings::setPosition(CLLocationCoordinate2D{37.7749, -122.4194});  // San Francisco
        // A route left by an earlier test would be served at once and upset the counts of
        // calculations.
        LocationUtil::clearDirectionsCache();
    }
    void TearDown() override {
        // The distance tests write to the shared manager, so its device place is cleared and the
        // manager dropped, and the next test starts with a new one.
        LocationDateManager::sharedInstance()->setCurrentLocation(nullptr);
        LocationDateManager::setSharedInstance(nullptr);
        CLLocationSettings::reloadFromEnvironment();
        LocationUtil::clearDirectionsCache();
    }

    // Asks for a route and waits for the answer.
    static std::pair<std::shared_ptr<MKDirectionsResponse>, std::optional<NSError>> route(
        const std::shared_ptr<CLLocation>& destination, bool* synchronous = nullptr) {
        std::pair<std::shared_ptr<MKDirectionsResponse>, std::optional<NSError>> answer;
        bool done = false;
        // The callback writes to locals by reference, so the helper must not return before it has
        // run.
        LocationUtil::routeForLocation_withCallback(destination, [&](const auto& response, const auto& error) {
            answer = {response, error};
            done = true;
        });
        // Read before the loop has turned: true means the callback ran inside the call itself.
        if (synchronous) *synchronous = done;
        EXPECT_TRUE(runMainLoopUntil([&] { return done; }));
        return answer;
    }
};

TEST_F(LocationUtilTest, MilesFromMetres) {
    EXPECT_DOUBLE_EQ(LocationUtil::distanceInMilesFromMeters(1609.34), 1.0);
    EXPECT_DOUBLE_EQ(LocationUtil::distanceInMilesFromMeters(3218.68), 2.0);
    EXPECT_DOUBLE_EQ(LocationUtil::distanceInMilesFromMeters(0), 0.0);
}

TEST_F(LocationUtilTest, DistanceFromTheDevicesPlacemarkOrMinusOneWithoutIt) {
    auto manager = LocationDateManager::sharedInstance();
    const auto destination = CLLocation::initWithLatitude_longitude(0, 1);
    // Minus one stands for "unknown", since zero is a real distance.
    manager->setCurrentLocation(nullptr);
    EXPECT_EQ(LocationUtil::distanceInMilesFromCurrentLocationTo(destination), -1.0);

    manager->setCurrentLocation(placemarkAt(0, 0));
    // One degree along the equator is 111195.08 metres on the sphere used here, about 69.09 miles.
    EXPECT_NEAR(LocationUtil::distanceInMilesFromCurrentLocationTo(destination), 111195.08 / 1609.34, 1e-3);
    EXPECT_EQ(LocationUtil::distanceInMilesFromCurrentLocationTo(nullptr), -1.0);

    // A placemark without a position counts as no current location.
    manager->setCurrentLocation(std::make_shared<CLPlacemark>(nullptr, CLPlacemark::Fields{}));
    EXPECT_EQ(LocationUtil::distanceInMilesFromCurrentLocationTo(destination), -1.0);
}

TEST_F(LocationUtilTest, TravelTimeTexts) {
    // Seconds left over are dropped, not rounded: 119 gives 1 minute and 5430 gives 1 hour 30.
    // Hours run on past a day, so 86400 reads as 24 hours, and a negative time gets the same
    // minimum of one minute.
    const std::pair<double, const char*> cases[] = {
        // Under a minute reads as a minute: a theater next door is not "0 min" away.
        {0, "1 min"},      {1, "1 min"},           {59, "1 min"},          {60, "1 min"},
        {119, "1 min"},    {3599, "59 min"},       {3600, "1 hr 0 min"},   {5430, "1 hr 30 min"},
        {86400, "24 hr 0 min"}, {-5, "1 min"},
    };
    for (const auto& [seconds, text] : cases) EXPECT_EQ(LocationUtil::timeToRouteTimeString(seconds), text) << seconds;
}

TEST_F(LocationUtilTest, WrappersAreEqualAtZeroDistance) {
    const auto here = WrapCLLocation::wrap(CLLocation::initWithLatitude_longitude(37.33182, -122.03118));
    const auto same = WrapCLLocation::wrap(CLLocation::initWithLatitude_longitude(37.33182, -122.03118));
    // One metre further north: a degree of latitude is 111195.08 metres, so its inverse is one
    // metre in degrees.
    const auto metreAway = WrapCLLocation::wrap(CLLocation::initWithLatitude_longitude(37.33182 + 1 / 111195.08, -122.03118));
    EXPECT_TRUE(here->isEqual(Value(same)));
    EXPECT_FALSE(here->isEqual(Value(metreAway)));
    // Unequal wrappers may share a hash, but equal ones must, so the hash can be far coarser than
    // the comparison.
    EXPECT_EQ(here->hash(), metreAway->hash());
    EXPECT_FALSE(here->isEqual(Value("37.33182,-122.03118")));
    EXPECT_EQ(here->hash(), 0u);  // a negative sum
    // 48.85 + 2.35 is 51.2, cut down to 51. In the case above, 37.33 - 122.03 is below zero and
    // gives 0.
    EXPECT_EQ(WrapCLLocation::wrap(CLLocation::initWithLatitude_longitude(48.85, 2.35))->hash(), 51u);
}

TEST_F(LocationUtilTest, RoutesComeFromTheCacheUntilTheDevicesPlaceChanges) {
    const auto oakland = CLLocation::initWithLatitude_longitude(37.8044, -122.2712);
    // The counter is never reset here, so the checks use the difference from this value.
    const uint64_t before = MKDirections::calculationCount();
    // Starts as true so that the false expected below can only come from the helper.
    bool synchronous = true;
    auto [first, error] = route(oakland, &synchronous);
    ASSERT_NE(first, nullptr);
    EXPECT_FALSE(error);
    EXPECT_FALSE(synchronous) << "a calculated route arrives through the main loop";
    EXPECT_EQ(MKDirections::calculationCount(), before + 1);
    EXPECT_EQ(LocationUtil::directionsCacheCount(), 1u);

    // The same destination (another location object at the same place): the cached answer, at once.
    auto [second, secondError] = route(CLLocation::initWithLatitude_longitude(37.8044, -122.2712), &synchronous);
    EXPECT_TRUE(synchronous);
    // The same response object is handed out again, not an equal one.
    EXPECT_EQ(second, first);
    EXPECT_EQ(MKDirections::calculationCount(), before + 1);

    // The device's placemark changes: the next request asks again.
    NSNotificationCenter::defaultCenter()->postNotificationName_object(kCurrentLocationChangedNotification,
                                                                       placemarkAt(37.7, -122.4));
    // Posting the notification is enough: the cache is empty by the time the call returns, without
    // a turn of the loop.
    EXPECT_EQ(LocationUtil::directionsCacheCount(), 0u);
    auto [third, thirdError] = route(oakland);
    // `first` still holds the old response, so a new one cannot turn up at the same address and
    // pass for it.
    EXPECT_NE(third, first);
    EXPECT_EQ(MKDirections::calculationCount(), before + 2);
}

TEST_F(LocationUtilTest, AFailedRouteIsPassedOnAndNotCached) {
    CLLocationSettings::setAuthorizationStatus(kCLAuthorizationStatusDenied);
    const auto oakland = CLLocation::initWithLatitude_longitude(37.8044, -122.2712);
    auto [response, error] = route(oakland);
    EXPECT_EQ(response, nullptr);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, MKErrorDirectionsNotFound);
    // Had the failure been kept, the request after permission returns would get the old error
    // instead of a route.
    EXPECT_EQ(LocationUtil::directionsCacheCount(), 0u);
    // Allowed again, the next request asks the service and succeeds.
    CLLocationSettings::setAuthorizationStatus(kCLAuthorizationStatusAuthorizedWhenInUse);
    EXPECT_NE(route(oakland).first, nullptr);
    // No destination: an error, never a crash.
    EXPECT_TRUE(route(nullptr).second);
}

// An address of the shape the theater model gives.
struct FakeAddress {
    // Filled in by position, so the order of these fields matters to the tests: street, town,
    // region, zip, nation, then latitude and longitude.
    std::string street, town, region, zip, nation;
    double latitude, longitude;
    std::string streetAddress() const { return street; }
    std::string city() const { return town; }
    std::string state() const { return region; }
    std::string zipcode() const { return zip; }
    std::string country() const { return nation; }
    std::shared_ptr<CLLocation> getLocation() const { return CLLocation::initWithLatitude_longitude(latitude, longitude); }
};

TEST_F(LocationUtilTest, DirectionsOpenTheMapSiteByCarWithThePartsThatArePresent) {
    auto application = UIApplication::sharedApplication();
    std::vector<std::string> opened;
    application->setURLOpenerForTesting([&](const std::string& url) {
        opened.push_back(url);
        return true;
    });
    // The missing city goes together with its comma, which leaves "500 Main St, IL 62701, USA"; in
    // the link spaces become %20 and commas %2C.
    const FakeAddress withoutCity{"500 Main St", "", "IL", "62701", "USA", 39.78, -89.65};
    EXPECT_TRUE(LocationUtil::displayDirectionsToAddress_withDirectionsMode(withoutCity, 0));
    // Passed through a shared pointer this time; both forms are accepted. City and state are
    // present, but without a street they are not used.
    const auto shared = std::make_shared<FakeAddress>(FakeAddress{"", "Springfield", "IL", "", "", 39.78, -89.65});
    EXPECT_TRUE(LocationUtil::displayDirectionsToAddress_withDirectionsMode(shared, 1));  // the mode is not consulted
    // The opener refers to a local, so it is taken out before the ASSERT below, which could leave
    // the test early.
    application->setURLOpenerForTesting(nullptr);
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0],
              "https://www.google.com/maps/dir/?api=1&destination=500%20Main%20St%2C%20IL%2062701%2C%20USA"
              "&travelmode=driving");
    // Without a street, the theater's coordinate says where.
    EXPECT_EQ(opened[1], "https://www.google.com/maps/dir/?api=1&destination=39.780000%2C-89.650000&travelmode=driving");
}

}  // namespace
