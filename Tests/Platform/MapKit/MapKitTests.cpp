/*
 * Checks region arithmetic, local search, driving estimates and the URLs built for a maps site.
 * Searches and directions answer through completion handlers, so the helpers start a request, run
 * the main loop until the handler has set a flag, and return the outcome as a plain value. The
 * directions and URL tests share a fixture that gives the device an allowed position in San
 * Francisco; they then take that position away, or check that it does not leak into a text.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "AddressBook/ABPerson.h"
#include "CoreLocation/CLLocationSettings.h"
#include "Dispatch/Dispatch.h"
#include "MapKit/MKDirections.h"
#include "MapKit/MKLocalSearch.h"
#include "Support/RunLoopTestSupport.h"
#include "UIKit/UIApplication.h"

namespace {

// Runs one search to its end and returns its hits as "name state", in the order of the response.
// An empty list stands for a search that failed with the not-found error, which is checked here,
// so callers need only test for empty.
std::vector<std::string> searchNames(const std::string& text, std::optional<MKCoordinateRegion> region) {
    auto request = std::make_shared<MKLocalSearchRequest>();
    request->setNaturalLanguageQuery(text);
    request->setRegion(region);
    std::shared_ptr<MKLocalSearchResponse> response;
    std::optional<NSError> error;
    bool done = false;
    // No local holds the search, so its answer has to arrive after the caller's last pointer to it
    // has gone.
    std::make_shared<MKLocalSearch>(request)->startWithCompletionHandler(
        [&](const std::shared_ptr<MKLocalSearchResponse>& r, const std::optional<NSError>& e) {
            response = r;
            error = e;
            done = true;
        });
    // The handler must not run inside the start call; a caller may still be setting up when that
    // returns.
    EXPECT_FALSE(done);
    EXPECT_TRUE(runMainLoopUntil([&] { return done; }));
    std::vector<std::string> names;
    if (!response) {
        // A search without hits gives no response at all, rather than a response with no items.
        EXPECT_TRUE(error && error->domain == MKErrorDomain && error->code == MKErrorPlacemarkNotFound);
        return names;
    }
    EXPECT_FALSE(error);
    for (const auto& item : response->mapItems())
        names.push_back(item->name() + " " + item->placemark()->administrativeArea());
    return names;
}

TEST(MKGeometryTest, RegionsFromDistancesContainWhatLiesWithin) {
    // The distances are the region's full height and width, so it reaches half of each from the
    // centre: 0.217 degrees north and south, 0.283 east and west.
    const auto region = MKCoordinateRegionMakeWithDistance({40.0, -100.0}, 48280.2, 48280.2);
    EXPECT_NEAR(region.span.latitudeDelta, 0.4342, 1e-3);                            // 30 miles of latitude
    EXPECT_NEAR(region.span.longitudeDelta, 0.4342 / std::cos(40.0 * M_PI / 180), 1e-3);  // wider at 40 degrees
    // 0.2 and 0.25 degrees lie within those halves; 0.25 north and 0.3 west below lie just beyond
    // them.
    EXPECT_TRUE(MKCoordinateRegionContainsCoordinate(region, {40.2, -100.25}));
    EXPECT_FALSE(MKCoordinateRegionContainsCoordinate(region, {40.25, -100.0}));
    EXPECT_FALSE(MKCoordinateRegionContainsCoordinate(region, {40.0, -100.3}));
    // The region reaches about 0.225 degrees each way and so passes 180. -179.9 is 0.2 degrees
    // from the centre, though plain subtraction gives 359.8.
    const auto dateLine = MKCoordinateRegionMakeWithDistance({0, 179.9}, 50000, 50000);
    EXPECT_TRUE(MKCoordinateRegionContainsCoordinate(dateLine, {0, -179.9}));
}

TEST(MKLocalSearchTest, SearchesNamesAndPostalCodesWithinTheRegion) {
    // Everywhere.
    EXPECT_EQ(searchNames("Springfield", std::nullopt),
              (std::vector<std::string>{"Springfield IL", "Springfield MA", "Springfield MO"}));
    // The code is matched as text; as a number it would lose its leading zero.
    EXPECT_EQ(searchNames("02139", std::nullopt), std::vector<std::string>{"02139 MA"});
    // Within 30 miles of the centre of Boston: Cambridge, not the Portland of Maine nor of Oregon.
    const auto boston = MKCoordinateRegionMakeWithDistance({42.3601, -71.0589}, 48280.2, 48280.2);
    EXPECT_EQ(searchNames("Cambridge", boston), std::vector<std::string>{"Cambridge MA"});
    EXPECT_TRUE(searchNames("Portland", boston).empty());
    // The Massachusetts Springfield found above is in the same state but well west of the region,
    // so it is the distance that rules it out.
    EXPECT_TRUE(searchNames("Springfield", boston).empty());
    // Near the sample towns, the sample town's code.
    const auto vantor = MKCoordinateRegionMakeWithDistance({37.6125, -121.8870}, 48280.2, 48280.2);
    EXPECT_EQ(searchNames("95405", vantor), std::vector<std::string>{"95405 CA"});
    // Nothing to look for.
    EXPECT_TRUE(searchNames("", std::nullopt).empty());
    EXPECT_TRUE(searchNames("Gotham", std::nullopt).empty());
}

TEST(MKLocalSearchTest, ACancelledSearchNeverAnswers) {
    auto request = std::make_shared<MKLocalSearchRequest>();
    request->setNaturalLanguageQuery("Boston");
    auto search = std::make_shared<MKLocalSearch>(request);
    bool answered = false;
    search->startWithCompletionHandler([&](const auto&, const auto&) { answered = true; });
    // Cancelled before the main loop has had a turn, so the answer cannot have been delivered yet.
    search->cancel();
    bool drained = false;
    // The main queue runs its blocks in order, so once this one has run, an answer queued before
    // it would have come.
    dispatch_async(dispatch_get_main_queue(), [&] { drained = true; });
    ASSERT_TRUE(runMainLoopUntil([&] { return drained; }));
    EXPECT_FALSE(answered);
    EXPECT_FALSE(search->isSearching());
}

// Starts each test with permission, services and a position all in place; a test then removes the
// one it is about. The settings are static, so TearDown reloads them for the tests that follow.
class MapKitWithDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        CLLocationSettings::setAuthorizationStatus(kCLAuthorizationStatusAuthorizedWhenInUse);
        CLLocationSettings::setLocationServicesEnabled(true);
        CLLocationSettings::setPosition(CLLocationCoordinate2D{37.7749, -122.4194});  // San Francisco
    }
    void TearDown() override { CLLocationSettings::reloadFromEnvironment(); }

    static std::shared_ptr<MKMapItem> itemAt(double latitude, double longitude, Value address = {}) {
        return MKMapItem::initWithPlacemark(MKPlacemark::initWithCoordinate_addressDictionary({latitude, longitude}, address));
    }

    // Calculates and waits; the response, or nullptr with *error.
    static std::shared_ptr<MKDirectionsResponse> directions(std::shared_ptr<MKMapItem> from,
                                                            std::shared_ptr<MKMapItem> to, NSError* error) {
        auto request = std::make_shared<MKDirectionsRequest>();
        request->setSource(std::move(from));
        request->setDestination(std::move(to));
        request->setTransportType(MKDirectionsTransportTypeAutomobile);
        std::shared_ptr<MKDirectionsResponse> response;
        bool done = false;
        std::make_shared<MKDirections>(request)->calculateDirectionsWithCompletionHandler(
            [&](const std::shared_ptr<MKDirectionsResponse>& r, const std::optional<NSError>& e) {
                response = r;
                if (e && error) *error = *e;
                done = true;
            });
        EXPECT_TRUE(runMainLoopUntil([&] { return done; }));
        return response;
    }
};

TEST_F(MapKitWithDeviceTest, DrivingEstimateFromTheCurrentLocation) {
    // The counter is shared by the whole process, so the test looks at its growth and not at its
    // value.
    const uint64_t before = MKDirections::calculationCount();
    const auto oakland = itemAt(37.8044, -122.2712);
    const auto response = directions(MKMapItem::mapItemForCurrentLocation(), oakland, nullptr);
    ASSERT_NE(response, nullptr);
    ASSERT_EQ(response->routes().size(), 1u);
    const MKRoute& route = *response->routes()[0];
    const double straight = CLGreatCircleDistance({37.7749, -122.4194}, {37.8044, -122.2712});
    // The estimate is the great-circle distance times a fixed road factor, and the time is that
    // distance over a fixed average speed, so both can be worked out here exactly.
    EXPECT_DOUBLE_EQ(route.distance(), straight * MKDirections::kRoadFactor);
    EXPECT_DOUBLE_EQ(route.expectedTravelTime(), route.distance() / MKDirections::kAverageSpeed);
    EXPECT_EQ(route.transportType(), MKDirectionsTransportTypeAutomobile);
    // Compares pointers: the response hands back the very item that was asked for.
    EXPECT_EQ(response->destination(), oakland);
    EXPECT_EQ(MKDirections::calculationCount(), before + 1);
    // The description tells the route, not where it starts.
    EXPECT_EQ(response->description().find("37.77"), std::string::npos);
}

TEST_F(MapKitWithDeviceTest, WithoutAnAllowedPositionThereAreNoDirections) {
    const auto oakland = itemAt(37.8044, -122.2712);
    // The unary plus turns each captureless lambda into a plain function pointer; the three
    // lambdas have different types and could not share one list otherwise.
    for (auto deny : {+[] { CLLocationSettings::setAuthorizationStatus(kCLAuthorizationStatusDenied); },
                      +[] { CLLocationSettings::setLocationServicesEnabled(false); },
                      +[] { CLLocationSettings::setPosition(std::nullopt); }}) {
        // Restores what the previous round took away, so each denial is tested alone.
        SetUp();
        deny();
        NSError error;
        EXPECT_EQ(directions(MKMapItem::mapItemForCurrentLocation(), oakland, &error), nullptr);
        EXPECT_EQ(error.domain, MKErrorDomain);
        EXPECT_EQ(error.code, MKErrorDirectionsNotFound);
    }
    // Between two placemarks the device's position is not needed.
    EXPECT_NE(directions(itemAt(1, 1), oakland, nullptr), nullptr);
}

TEST_F(MapKitWithDeviceTest, MapsURLsEncodeTheAddressAndNeverCarryTheDevicesPosition) {
    // The "&" and "#" in the street matter: unencoded, the first would start a new parameter and
    // the second would end the query, so they must come out as %26 and %23.
    const Value address = Value::dictionary({{kABPersonAddressStreetKey, "12 Elm & Oak St #4"},
                                             {kABPersonAddressCityKey, "Vantor City"},
                                             {kABPersonAddressStateKey, "CA"},
                                             {kABPersonAddressZIPKey, "95401"}});
    const Value driving = Value::dictionary({{MKLaunchOptionsDirectionsModeKey, MKLaunchOptionsDirectionsModeDriving}});
    const auto theater = itemAt(37.61, -121.88, address);
    // The current location gives no origin parameter; the URL names only the destination.
    auto url = MKMapItem::mapsURLForItems_launchOptions({MKMapItem::mapItemForCurrentLocation(), theater}, driving);
    ASSERT_NE(url, nullptr);
    EXPECT_EQ(url->absoluteString(),
              "https://www.google.com/maps/dir/?api=1"
              "&destination=12%20Elm%20%26%20Oak%20St%20%234%2C%20Vantor%20City%2C%20CA%2095401&travelmode=driving");

    // Without a street the coordinate says where; one item shows that place.
    url = MKMapItem::mapsURLForItems_launchOptions({itemAt(1.5, -2.25), itemAt(3, 4)}, Value());
    EXPECT_EQ(url->absoluteString(),
              "https://www.google.com/maps/dir/?api=1&origin=1.500000%2C-2.250000&destination=3.000000%2C4.000000");
    url = MKMapItem::mapsURLForItems_launchOptions({itemAt(3, 4)}, Value());
    EXPECT_EQ(url->absoluteString(), "https://www.google.com/maps/search/?api=1&query=3.000000%2C4.000000");
    // With no items there is nothing to show, and the result is null instead of a bare URL.
    EXPECT_EQ(MKMapItem::mapsURLForItems_launchOptions({}, Value()), nullptr);

    // Opening hands the URL to the application, which records it instead of launching in tests.
    auto application = UIApplication::sharedApplication();
    std::vector<std::string> opened;
    application->setURLOpenerForTesting([&](const std::string& text) {
        opened.push_back(text);
        return true;
    });
    EXPECT_TRUE(MKMapItem::openMapsWithItems_launchOptions({MKMapItem::mapItemForCurrentLocation(), theater}, driving));
    // The opener refers to the local list and the application is shared, so it must be cleared
    // before the test returns.
    application->setURLOpenerForTesting(nullptr);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].find("37.77"), std::string::npos);
}

}  // namespace
