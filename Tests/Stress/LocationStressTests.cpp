// Worker threads (the theater sort, background showtime work) read the location and day manager while
// the main thread changes the device's position, the place in use and the day. Run under
// ThreadSanitizer in CI.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "CoreLocation/CLLocationSettings.h"
#include "Dispatch/MonotonicClock.h"
#include "Foundation/NSLocale.h"
#include "Foundation/NSRunLoop.h"
#include "LocationDateManager.h"
#include "LocationUtil.h"

TEST(LocationStress, WorkersReadThePlaceAndDayWhileTheMainThreadChangesThem) {
    NSLocale::setCurrentLocaleIdentifier("en_US");
    CLLocationSettings::setAuthorizationStatus(kCLAuthorizationStatusAuthorizedWhenInUse);
    CLLocationSettings::setPosition(CLLocationCoordinate2D{37.7749, -122.4194});
    LocationDateManager::setSharedInstance(nullptr);
    auto manager = LocationDateManager::sharedInstance();
    manager->setLocationAsCurrentLocation();

    constexpr int kThreads = 4;
    constexpr int kRounds = 2000;
    std::atomic<bool> stop{false};
    std::atomic<int> nonsense{0};
    const auto theater = CLLocation::initWithLatitude_longitude(37.8044, -122.2712);

    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t) {
        workers.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                const double miles = LocationUtil::distanceInMilesFromCurrentLocationTo(theater);
                if (!(miles == -1.0 || (miles >= 0 && miles < 100))) ++nonsense;
                (void)manager->placemark();
                (void)manager->date();
                (void)manager->hasLocation();
                (void)manager->isLocationCurrentLocation();
                (void)manager->locationCity();
                // One worker also moves the device, as a settings change from another thread would.
                if (t == 0 && i % 50 == 0)
                    CLLocationSettings::setPosition(CLLocationCoordinate2D{37.7749 - (i % 100) * 0.001, -122.4194});
            }
        });
    }
    std::thread stopper([&] {
        for (auto& w : workers) w.join();
        stop = true;
        NSRunLoop::mainRunLoop()->wakeUp();
    });
    for (int i = 0; !stop.load(); ++i) {
        if (i % 2) manager->setCurrentLocation(nullptr);
        else manager->setLocationAsCurrentLocation();
        manager->setDate(LocationDateManager::dateAsOnlyDay(NSDate::dateWithTimeIntervalSinceNow(86400.0 * (i % 3))));
        NSRunLoop::mainRunLoop()->runOnceBefore(MonotonicClock::now());
    }
    stopper.join();
    EXPECT_EQ(nonsense.load(), 0);

    manager.reset();
    LocationDateManager::setSharedInstance(nullptr);
    CLLocationSettings::reloadFromEnvironment();
    NSLocale::setCurrentLocaleIdentifier("");
    // Let the deliveries queued for the dropped manager run out.
    for (int i = 0; i < 3; ++i) NSRunLoop::mainRunLoop()->runOnceBefore(MonotonicClock::now());
}
