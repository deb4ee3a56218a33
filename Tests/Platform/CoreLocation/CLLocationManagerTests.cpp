/*
 * Drives a location manager by changing the process-wide CLLocationSettings and records what its
 * delegate hears. Tests follow one pattern: change a setting or call the manager, drain the main
 * queue, then compare the recorded events, since deliveries are made through the main loop and not
 * inside the call. Because the settings are shared by the whole process, the fixture puts them
 * into a known state before each test and reloads them afterwards. The last test checks the
 * parsing of settings and needs no manager.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CoreLocation/CLLocationManager.h"
#include "Dispatch/Dispatch.h"
#include "Support/RunLoopTestSupport.h"

namespace {

// Everything the delegate heard, in order, as short lines.
class RecordingDelegate : public CLLocationManagerDelegate {
public:
    // Updates, errors and status changes go into one list so that tests can check their order
    // relative to each other, such as a status change before the error it causes.
    std::vector<std::string> events;
    std::vector<std::shared_ptr<CLLocation>> locations;

    void locationManager_didUpdateLocations(CLLocationManager&,
                                            const std::vector<std::shared_ptr<CLLocation>>& update) override {
        // Records one event for each location, not for each call, so events and locations stay in
        // step even if several positions come in one update.
        for (const auto& location : update) {
            locations.push_back(location);
            events.push_back("update");
        }
    }
    void locationManager_didFailWithError(CLLocationManager&, const NSError& error) override {
        events.push_back("error " + std::to_string(error.code));
    }
    void locationManager_didChangeAuthorizationStatus(CLLocationManager&, CLAuthorizationStatus status) override {
        // Written as the enum's number: in the expectations below 2 is denied and 4 is allowed
        // while in use.
        events.push_back("status " + std::to_string(status));
    }
};

// Runs the main queue until everything dispatched so far (and what that dispatched) has run.
void drainMainQueue() {
    // The main queue runs in order, so a marker block runs after all that was queued before it,
    // but work queued by those blocks lands behind the marker. Each further round reaches one
    // level deeper; three rounds cover a block that queues a block that queues another.
    for (int round = 0; round < 3; ++round) {
        bool done = false;
        dispatch_async(dispatch_get_main_queue(), [&] { done = true; });
        // A failed ASSERT returns only from this helper; the calling test carries on with its own
        // checks.
        ASSERT_TRUE(runMainLoopUntil([&] { return done; }));
    }
}

class CLLocationManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Reload first, then override, so that tests start with no position, authorization granted
        // and services on, whatever the environment says.
        CLLocationSettings::reloadFromEnvironment();
        CLLocationSettings::setPosition(std::nullopt);
        CLLocationSettings::setAuthorizationStatus(kCLAuthorizationStatusAuthorizedWhenInUse);
        CLLocationSettings::setLocationServicesEnabled(true);
        manager = std::make_shared<CLLocationManager>();
        manager->setDelegate(delegate);
        // Lets anything queued by the set-up run now, so that it does not arrive in the middle of
        // a test.
        drainMainQueue();
    }
    void TearDown() override {
        // The manager goes before the settings are reloaded, so the fixture no longer holds one
        // that could react to the change.
        manager.reset();
        CLLocationSettings::reloadFromEnvironment();
        drainMainQueue();
    }

    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    std::shared_ptr<CLLocationManager> manager;
};

TEST_F(CLLocationManagerTest, DeliversThePositionOnStartAndMovesBeyondTheDistanceFilter) {
    CLLocationSettings::setPosition(CLLocationCoordinate2D{40.0, -75.0});
    // One mile in metres. A change of 0.007 degrees of latitude is about 780 m and is held back;
    // 0.03 degrees is about 3.3 km and passes. The distance is taken from the last delivered
    // position, not from the last one set.
    manager->setDistanceFilter(1609.34);
    manager->setDesiredAccuracy(kCLLocationAccuracyKilometer);
    manager->startUpdatingLocation();
    EXPECT_TRUE(delegate->events.empty()) << "deliveries wait for the main loop";
    drainMainQueue();
    ASSERT_EQ(delegate->locations.size(), 1u);
    EXPECT_EQ(delegate->locations[0]->coordinate(), (CLLocationCoordinate2D{40.0, -75.0}));
    // The setting carries only a coordinate; the accuracy reported is the one the manager was
    // asked for.
    EXPECT_EQ(delegate->locations[0]->horizontalAccuracy(), kCLLocationAccuracyKilometer);

    // About half a mile: filtered out. Then well over a mile from the last delivered position.
    CLLocationSettings::setPosition(CLLocationCoordinate2D{40.007, -75.0});
    drainMainQueue();
    EXPECT_EQ(delegate->locations.size(), 1u);
    CLLocationSettings::setPosition(CLLocationCoordinate2D{40.03, -75.0});
    drainMainQueue();
    ASSERT_EQ(delegate->locations.size(), 2u);
    EXPECT_EQ(manager->location()->coordinate().latitude, 40.03);

    // Stopped: no more positions.
    manager->stopUpdatingLocation();
    CLLocationSettings::setPosition(CLLocationCoordinate2D{41.0, -75.0});
    drainMainQueue();
    EXPECT_EQ(delegate->locations.size(), 2u);
    EXPECT_EQ(delegate->events, (std::vector<std::string>{"update", "update"}));
}

TEST_F(CLLocationManagerTest, WithoutFilterEveryMoveIsDelivered) {
    CLLocationSettings::setPosition(CLLocationCoordinate2D{10.0, 10.0});
    manager->startUpdatingLocation();
    drainMainQueue();
    // A millionth of a degree is only about a tenth of a metre here, yet it is delivered, since no
    // distance filter was set.
    CLLocationSettings::setPosition(CLLocationCoordinate2D{10.0, 10.000001});
    drainMainQueue();
    EXPECT_EQ(delegate->locations.size(), 2u);
    CLLocationSettings::setPosition(CLLocationCoordinate2D{10.0, 10.000001});  // not a move
    drainMainQueue();
    EXPECT_EQ(delegate->locations.size(), 2u);
}

TEST_F(CLLocationManagerTest, UnknownPositionAndDeniedAuthorizationAreErrors) {
    // The set-up leaves the position unset, so starting reports an error instead of staying
    // silent. The manager remains started, which is why the position set below arrives without a
    // second start.
    manager->startUpdatingLocation();
    drainMainQueue();
    EXPECT_EQ(delegate->events, std::vector<std::string>{"error 0"});  // location unknown

    // A position arriving later is delivered.
    CLLocationSettings::setPosition(CLLocationCoordinate2D{1.0, 2.0});
    drainMainQueue();
    EXPECT_EQ(delegate->events.back(), "update");

    // Denied: the delegate hears of the change and one denied error; further moves are not delivered.
    delegate->events.clear();
    CLLocationSettings::setAuthorizationStatus(kCLAuthorizationStatusDenied);
    drainMainQueue();
    // Nothing is delivered while denied, but the setting keeps the new position, and it is the one
    // sent once access returns.
    CLLocationSettings::setPosition(CLLocationCoordinate2D{5.0, 2.0});
    drainMainQueue();
    EXPECT_EQ(delegate->events, (std::vector<std::string>{"status 2", "error 1"}));

    // Allowed again: the position it moved to meanwhile arrives.
    delegate->events.clear();
    // No new start is needed: the manager takes up its updates again when the status allows it.
    CLLocationSettings::setAuthorizationStatus(kCLAuthorizationStatusAuthorizedWhenInUse);
    drainMainQueue();
    EXPECT_EQ(delegate->events, (std::vector<std::string>{"status 4", "update"}));
    EXPECT_EQ(delegate->locations.back()->coordinate().latitude, 5.0);

    // Location services off counts as denied too.
    delegate->events.clear();
    // Only the error is heard: switching services off does not produce a status event.
    CLLocationSettings::setLocationServicesEnabled(false);
    drainMainQueue();
    EXPECT_EQ(delegate->events, std::vector<std::string>{"error 1"});
}

TEST_F(CLLocationManagerTest, AskingTheUserOnlyWhileNotDetermined) {
    CLLocationSettings::setAuthorizationStatus(kCLAuthorizationStatusNotDetermined);
    drainMainQueue();
    // Drops whatever the change to not determined caused, so that only the effect of the request
    // is compared below.
    delegate->events.clear();
    // The count belongs to the class, not to this manager, so the test compares it with its
    // earlier value and not with zero.
    const uint64_t before = CLLocationManager::authorizationRequestCount();

    // Stands in for the user's choice and has to be set before the request is made.
    CLLocationSettings::setPromptAnswer(kCLAuthorizationStatusDenied);
    manager->requestWhenInUseAuthorization();
    // Asking does not change the status at once; the answer takes effect through the main loop.
    EXPECT_EQ(CLLocationManager::authorizationStatus(), kCLAuthorizationStatusNotDetermined);
    drainMainQueue();
    EXPECT_EQ(CLLocationManager::authorizationStatus(), kCLAuthorizationStatusDenied);
    EXPECT_EQ(delegate->events, std::vector<std::string>{"status 2"});

    manager->requestWhenInUseAuthorization();  // already answered
    drainMainQueue();
    // The second request is not counted, because a status that is already decided does not lead to
    // another prompt.
    EXPECT_EQ(CLLocationManager::authorizationRequestCount(), before + 1);
}

TEST(CLLocationSettingsTest, ParsesPositionsAndStatuses) {
    EXPECT_EQ(CLLocationSettings::parsePosition("37.33, -122.03"), (CLLocationCoordinate2D{37.33, -122.03}));
    EXPECT_EQ(CLLocationSettings::parsePosition("+1,+2"), (CLLocationCoordinate2D{1, 2}));
    // Rejected are missing or extra parts, text that is no number, latitudes beyond 90 and
    // longitudes beyond 180. NaN needs care: it compares false with both limits, so a plain test
    // for being out of range would let it through.
    for (const char* bad : {"", "none", "37.33", "91,0", "0,181", "a,b", "1,2,3", "nan,0"})
        EXPECT_FALSE(CLLocationSettings::parsePosition(bad)) << bad;
    // "none" is the setting's own word for no position (a program accepts it where it refuses a bad one).
    for (const char* none : {"none", "NONE", " none "}) EXPECT_TRUE(CLLocationSettings::isNoPosition(none)) << none;
    // The whole text must be the word once case and outer spaces are ignored; empty text does not
    // mean no position.
    for (const char* other : {"", "no", "none,0", "37.33,-122.03"}) EXPECT_FALSE(CLLocationSettings::isNoPosition(other)) << other;
    EXPECT_EQ(CLLocationSettings::parseAuthorizationStatus("WhenInUse"), kCLAuthorizationStatusAuthorizedWhenInUse);
    EXPECT_EQ(CLLocationSettings::parseAuthorizationStatus("denied"), kCLAuthorizationStatusDenied);
    // A status can be given by name, in any case shown here, or by its number; unknown words give
    // no value, not a default.
    EXPECT_EQ(CLLocationSettings::parseAuthorizationStatus("0"), kCLAuthorizationStatusNotDetermined);
    EXPECT_FALSE(CLLocationSettings::parseAuthorizationStatus("maybe"));
    // The range check also applies to a coordinate set directly, without parsing: latitude 100 is
    // refused.
    EXPECT_FALSE(CLLocationSettings::setPosition(CLLocationCoordinate2D{100, 0}));
}

}  // namespace
