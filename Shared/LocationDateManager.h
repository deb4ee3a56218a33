#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "CoreLocation/CLGeocoder.h"
#include "CoreLocation/CLLocationManager.h"
#include "CoreLocation/CLPlacemark.h"
#include "Foundation/NSDate.h"
#include "Foundation/NSDateComponents.h"
#include "Foundation/NSError.h"
#include "Foundation/NSObject.h"

// Names of the notifications the manager posts.
inline constexpr char kLocationChangedNotification[] = "LocationChangedNotification";
inline constexpr char kCurrentLocationChangedNotification[] = "CurrentLocationChangedNotification";
inline constexpr char kDateChangedNotification[] = "DateChangedNotification";
// The user-info key of "DateChangedNotification" that holds the new day (a date).
inline constexpr char kDateChangedDateKey[] = "date";

// The two inputs of every showtime request: the place in use and the chosen day.
//
// The place in use is either the device's own reverse-geocoded location (`currentLocation`) or a
// place found by a text search. The day is held as local midnight and moves on by itself when the
// platform says the time changed significantly (midnight, a time-zone change) and the chosen day has
// become the past. Every change is posted on the default centre:
// - "LocationChangedNotification": the place in use changed (object: the placemark, or none);
// - "CurrentLocationChangedNotification": the device's placemark changed (object: the placemark);
//   when the place in use follows the device, "LocationChangedNotification" follows it;
// - "DateChangedNotification": the chosen day changed. A date is a value here, not an object, so the
//   day travels in the user info under kDateChangedDateKey and the object is none.
//
// The location manager exists only with the theater features on. The manager works on the main
// thread (the location manager, geocoder and search deliver there), but its state is also read by
// worker threads (the theater sort, background showtime work), so every field is read and written
// under a lock; nothing is posted or called out with the lock held.
class LocationDateManager : public NSObject, public CLLocationManagerDelegate {
public:
    using SearchHandler =
        std::function<void(const std::shared_ptr<CLPlacemark>& placemark, const std::optional<NSError>& error)>;

    // The shared instance, made on the first call (the launch makes it on the main thread).
    static std::shared_ptr<LocationDateManager> sharedInstance();
    // Replaces the shared instance (tests); nullptr: the next sharedInstance() makes a new one.
    static void setSharedInstance(std::shared_ptr<LocationDateManager> manager);
    // A manager of its own, initialized as the shared one is (tests).
    static std::shared_ptr<LocationDateManager> make();

    // The current calendar's year, month, day and hour of the date, with hour, minute and second 0.
    static NSDateComponents dateAsComponentsWithOnlyDay(NSDate date);
    // 00:00:00 local time of the date's day.
    static NSDate dateAsOnlyDay(NSDate date);

    // The place in use follows the device's location from now on, and is its last placemark (none
    // while it is unknown) at once.
    void setLocationAsCurrentLocation();
    // Searches the map for the text, near the device's placemark (30 miles across) when it is known.
    // A found place becomes the place in use; the handler gets it (or none) and the search's error.
    void setLocationAsSearchString_withCompletionHandler(const std::string& text, SearchHandler handler);

    // The place in use (nullptr until one is chosen). Setting it posts "LocationChangedNotification"
    // every time, even for the same placemark.
    std::shared_ptr<CLPlacemark> placemark() const;
    void setPlacemark(std::shared_ptr<CLPlacemark> placemark);

    // The device's reverse-geocoded location (nullptr until known). Setting it posts nothing.
    std::shared_ptr<CLPlacemark> currentLocation() const;
    void setCurrentLocation(std::shared_ptr<CLPlacemark> placemark);

    bool isUsingCurrentLocation() const;
    void setIsUsingCurrentLocation(bool value);

    // The chosen day, 00:00:00 local time. Setting it posts "DateChangedNotification" every time.
    NSDate date() const;
    void setDate(NSDate date);

    // nullptr with the theater features off.
    const std::shared_ptr<CLLocationManager>& locationMananger() const { return locationMananger_; }
    const std::shared_ptr<CLGeocoder>& geocoder() const { return geocoder_; }

    // The place in use's locality, else its county, else its name, else "".
    std::string locationCity() const;
    // A place is in use.
    bool hasLocation() const;
    // The place in use follows the device and there is one.
    bool isLocationCurrentLocation() const;
    // The device's placemark is known.
    bool isCurrentLocationAvailable() const;
    // The chosen day is today in the current calendar.
    bool isDateToday() const;
    // The user has not yet said whether the program may use the location.
    bool needUserDetermination() const;
    // Location services are on and the status is not determined, always or when in use.
    bool isLocationAuthorizedAndEnabled() const;

    // Forgets the device's placemark; asks for authorization when not determined, else starts or
    // stops the updates as allowed.
    void updateLocationServicesStatus();
    // The day moved on: a chosen day now in the past becomes today.
    void significantDateChange();

    // --- Location manager delegate ---
    void locationManager_didUpdateLocations(CLLocationManager& manager,
                                            const std::vector<std::shared_ptr<CLLocation>>& locations) override;
    void locationManager_didFailWithError(CLLocationManager& manager, const NSError& error) override;
    void locationManager_didChangeAuthorizationStatus(CLLocationManager& manager, CLAuthorizationStatus status) override;

    // Distance filter (one mile) and accuracy of the location manager.
    static constexpr double kDistanceFilterMetres = 1609.34;
    // The span of a text search around the device's placemark (30 miles).
    static constexpr double kSearchSpanMetres = 48280.2;

    LocationDateManager();
    ~LocationDateManager() override;

private:
    void initialize();
    void reverseGeocoded(const std::vector<std::shared_ptr<CLPlacemark>>& placemarks,
                         const std::optional<NSError>& error);

    mutable std::mutex mutex_;
    bool isUsingCurrentLocation_ = false;
    std::shared_ptr<CLPlacemark> placemark_;
    std::shared_ptr<CLPlacemark> currentLocation_;
    NSDate date_;
    // Set once, by initialize() on the main thread; worker threads never use it.
    std::shared_ptr<CLLocationManager> locationMananger_;
    const std::shared_ptr<CLGeocoder> geocoder_;
};
