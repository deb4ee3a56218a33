#pragma once

#include <memory>
#include <string>

#include "CoreLocation/CLGazetteer.h"
#include "CoreLocation/CLLocationSettings.h"
#include "Dispatch/Dispatch.h"
#include "Platform/UIKit/ViewTestSupport.h"
#include "ShowtimesTestSupport.h"
#include "Support/RunLoopTestSupport.h"
#include "TheaterAddress.h"

// The showtimes day and clock, a frozen media clock and a window, the device at a sample town
// ("Vantor City"), and theaters placed by coordinate.
class TheaterScreensTest : public ShowtimesTest {
protected:
    static constexpr double kTownLatitude = 37.6125, kTownLongitude = -121.8870;

    void SetUp() override {
        ShowtimesTest::SetUp();
        CLLocationSettings::reloadFromEnvironment();
        CLLocationSettings::setPosition(std::nullopt);
        fixture_ = std::make_unique<ViewFixture>(CGSize{375, 667});
    }
    void TearDown() override {
        fixture_.reset();
        runMainLoopTurns();
        CLLocationSettings::reloadFromEnvironment();
        ShowtimesTest::TearDown();
    }

    // The device is at the town and the place in use follows it.
    void deviceAtTown() {
        const auto* place = &CLGazetteer::shared()->places().front();
        auto placemark = CLGazetteer::placemark(*place, place->postalCodes.front(),
                                                std::make_shared<CLLocation>(kTownLatitude, kTownLongitude));
        manager_->setCurrentLocation(placemark);
        manager_->setIsUsingCurrentLocation(true);
        manager_->setPlacemark(placemark);
    }
    // A searched place in use while the device's own place is unknown.
    void searchedPlaceOnly() {
        const auto* place = &CLGazetteer::shared()->places().front();
        manager_->setIsUsingCurrentLocation(false);
        manager_->setPlacemark(CLGazetteer::placemark(*place, place->postalCodes.front()));
    }
    static std::shared_ptr<Theater> theaterAt(const std::string& name, double latitude, double longitude,
                                              std::vector<std::shared_ptr<MovieShowing>> showings = {}) {
        auto result = theater(name, std::move(showings));
        auto address = std::make_shared<TheaterAddress>();
        address->setStreetAddress("1 Main Street");
        address->setCity("Vantor City");
        address->setState("CA");
        address->setLatitude(latitude);
        address->setLongitude(longitude);
        result->setAddress(address);
        result->setTelephoneNumber("(555) 010-2000");
        return result;
    }
    static void runMainLoopTurns() {
        for (int turn = 0; turn < 3; ++turn) {
            bool done = false;
            dispatch_async(dispatch_get_main_queue(), [&] { done = true; });
            ASSERT_TRUE(runMainLoopUntil([&] { return done; }));
        }
    }

    std::unique_ptr<ViewFixture> fixture_;
};
