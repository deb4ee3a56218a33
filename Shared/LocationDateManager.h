#pragma once

#include <memory>
#include <mutex>

#include "CoreLocation/CLPlacemark.h"
#include "Foundation/NSDate.h"
#include "Foundation/NSObject.h"

// Names of the notifications the manager posts on the main thread.
inline constexpr char kLocationChangedNotification[] = "LocationChangedNotification";
inline constexpr char kCurrentLocationChangedNotification[] = "CurrentLocationChangedNotification";
inline constexpr char kDateChangedNotification[] = "DateChangedNotification";
// The user-info key of "DateChangedNotification" that holds the new day (a date).
inline constexpr char kDateChangedDateKey[] = "date";

// The two inputs of every showtime request: the place in use and the chosen day.
//
// The place in use is either the device's own reverse-geocoded location (`currentLocation`) or a
// place found by a text search. The day is held as local midnight. Every change is posted:
// "LocationChangedNotification" (object: the place in use, or none), "CurrentLocationChangedNotification"
// (object: the device's placemark), "DateChangedNotification" (a date is a value here, not an object,
// so the new day travels in the user info under kDateChangedDateKey; the object is none).
//
// The manager lives on the main thread, but its state is also read by worker threads (the theater
// sort, background showtime work), so every field is guarded by a lock; notifications are posted
// without it held.
class LocationDateManager : public NSObject {
public:
    // The shared instance, made on the first call (the launch makes it on the main thread).
    static std::shared_ptr<LocationDateManager> sharedInstance();

    // The place in use (nullptr until one is chosen). Setting it posts "LocationChangedNotification"
    // every time, even for the same placemark.
    std::shared_ptr<CLPlacemark> placemark() const;
    void setPlacemark(std::shared_ptr<CLPlacemark> placemark);

    // The device's reverse-geocoded location (nullptr until known). Setting it posts nothing.
    std::shared_ptr<CLPlacemark> currentLocation() const;
    void setCurrentLocation(std::shared_ptr<CLPlacemark> placemark);

    // The chosen day, 00:00:00 local time. Setting it posts "DateChangedNotification" every time.
    NSDate date() const;
    void setDate(NSDate date);

    // A place is in use.
    bool hasLocation() const;
    // The device's placemark is known.
    bool isCurrentLocationAvailable() const;

    LocationDateManager();

private:
    mutable std::mutex mutex_;
    bool isUsingCurrentLocation_ = false;
    std::shared_ptr<CLPlacemark> placemark_;
    std::shared_ptr<CLPlacemark> currentLocation_;
    NSDate date_;
};
