#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "CoreLocation/CLError.h"
#include "CoreLocation/CLLocation.h"
#include "CoreLocation/CLLocationSettings.h"
#include "Foundation/NSError.h"
#include "Foundation/NSObject.h"

class CLLocationManager;

// What a location manager tells its delegate, always on the main thread.
class CLLocationManagerDelegate {
public:
    virtual ~CLLocationManagerDelegate() = default;
    // New positions, oldest first (here always one).
    virtual void locationManager_didUpdateLocations(CLLocationManager& manager,
                                                    const std::vector<std::shared_ptr<CLLocation>>& locations);
    virtual void locationManager_didFailWithError(CLLocationManager& manager, const NSError& error);
    virtual void locationManager_didChangeAuthorizationStatus(CLLocationManager& manager, CLAuthorizationStatus status);
};

// The device's position, as CLLocationSettings says it is. While updating, the delegate gets:
// - the position once when updates start (when there is one), then again whenever the setting moves at
//   least `distanceFilter` metres from the last position delivered (every move with kCLDistanceFilterNone);
// - a location-unknown error when updates start without a known position;
// - a denied error when updates start, or the setting changes, while not authorized or with location
//   services off (once until updates are possible again).
// Every change of the authorization status reaches the delegate through
// locationManager_didChangeAuthorizationStatus. Positions carry the desired accuracy as their
// horizontal accuracy (5 metres for the best accuracies).
//
// Deliveries are dispatched to the main queue, so they arrive while the main loop runs. Members may be
// called from any thread.
class CLLocationManager : public NSObject {
public:
    CLLocationManager();
    ~CLLocationManager() override;

    static CLAuthorizationStatus authorizationStatus();
    static bool locationServicesEnabled();

    std::shared_ptr<CLLocationManagerDelegate> delegate() const;
    // Held weakly.
    void setDelegate(const std::shared_ptr<CLLocationManagerDelegate>& delegate);

    CLLocationDistance distanceFilter() const;
    void setDistanceFilter(CLLocationDistance metres);
    CLLocationAccuracy desiredAccuracy() const;
    void setDesiredAccuracy(CLLocationAccuracy accuracy);

    // The last position delivered, or nullptr.
    std::shared_ptr<CLLocation> location() const;

    void startUpdatingLocation();
    void stopUpdatingLocation();
    bool isUpdatingLocation() const;

    // While the status is not determined, asks the user (in the main loop's next turn): the status
    // becomes CLLocationSettings::promptAnswer(), which every manager's delegate is told. Otherwise
    // does nothing.
    void requestWhenInUseAuthorization();
    // How many times any manager asked the user (tests).
    static uint64_t authorizationRequestCount();

private:
    void scheduleRefresh();
    void refresh();

    mutable std::mutex mutex_;
    std::weak_ptr<CLLocationManagerDelegate> delegate_;
    CLLocationDistance distanceFilter_ = kCLDistanceFilterNone;
    CLLocationAccuracy desiredAccuracy_ = kCLLocationAccuracyBest;
    bool updating_ = false;
    bool deniedReported_ = false;
    bool unknownToReport_ = false;
    std::shared_ptr<CLLocation> lastDelivered_;
    CLAuthorizationStatus lastStatus_;
    uint64_t listener_ = 0;
};
