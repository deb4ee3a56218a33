/*
 * Keeps the place in use and the chosen day, and tells observers when either is set. Device
 * positions arrive through the location manager delegate, are reverse geocoded, and end in
 * reverseGeocoded(), which passes them on to setPlacemark() only while the place in use follows
 * the device; a text search ends in setPlacemark() too. One mutex guards the place, day and follow
 * flag, and it is released before anything is posted, because observers call the getters, which
 * lock it again. A manager must be owned by a shared_ptr before initialize() runs.
 */
#include "LocationDateManager.h"

#include <utility>

#include "Foundation/NSCalendar.h"
#include "Foundation/NSLog.h"
#include "Foundation/NSNotificationCenter.h"
#include "MapKit/MKLocalSearch.h"
#include "ObjC/ObjCClass.h"
#include "PJFeatureManager.h"
#include "UIKit/UIApplication.h"

// "placemark" is observable: maps follow the place in use through it.
OBJC_REGISTER_CLASS(LocationDateManager, NSObject)
    .property("placemark", [](const LocationDateManager& m) { return Value(std::static_pointer_cast<NSObject>(m.placemark())); });

namespace {

// This mutex guards only which manager is the shared one; the manager's own fields have their own
// mutex.
struct SharedSlot {
    std::mutex mutex;
    std::shared_ptr<LocationDateManager> manager;
};

// Never destroyed: worker threads may still ask for the manager while the process exits.
SharedSlot& sharedSlot() {
    static auto* slot = new SharedSlot;
    return *slot;
}

}  // namespace

std::shared_ptr<LocationDateManager> LocationDateManager::sharedInstance() {
    std::shared_ptr<LocationDateManager> made;
    {
        std::lock_guard lock(sharedSlot().mutex);
        if (sharedSlot().manager) return sharedSlot().manager;
        made = sharedSlot().manager = std::make_shared<LocationDateManager>();
    }
    // Initialized once stored and outside the lock: initializing posts "DateChangedNotification",
    // and observers that ask for the shared instance then get this one instead of making another.
    made->initialize();
    return made;
}

void LocationDateManager::setSharedInstance(std::shared_ptr<LocationDateManager> manager) {
    // Declared outside the locked block so that the old manager, if this was its last owner, is
    // destroyed after the lock is released. Its destructor calls into other objects, and the mutex
    // cannot be locked twice by one thread.
    std::shared_ptr<LocationDateManager> previous;
    {
        std::lock_guard lock(sharedSlot().mutex);
        previous = std::exchange(sharedSlot().manager, std::move(manager));
    }
}

std::shared_ptr<LocationDateManager> LocationDateManager::make() {
    auto manager = std::make_shared<LocationDateManager>();
    manager->initialize();
    return manager;
}

LocationDateManager::LocationDateManager() : geocoder_(std::make_shared<CLGeocoder>()) {}

LocationDateManager::~LocationDateManager() {
    // The notification centre knows the registration by this address, and the handler holds only a
    // weak pointer, so the registration does not keep the manager alive.
    NSNotificationCenter::defaultCenter()->removeObserver(this);
    if (locationMananger_) locationMananger_->stopUpdatingLocation();
    if (geocoder_) geocoder_->cancelGeocode();
}

// Kept out of the constructor because shared_from_this() and weak_from_this() work only once a
// shared_ptr owns the object. The delegate is set before the status update, so that the answer to
// an authorization request finds its way back here.
void LocationDateManager::initialize() {
    if (PJFeatureManager::sharedManager()->isTheaterEnabled()) {
        locationMananger_ = std::make_shared<CLLocationManager>();
        locationMananger_->setDelegate(std::static_pointer_cast<LocationDateManager>(shared_from_this()));
        locationMananger_->setDistanceFilter(kDistanceFilterMetres);
        locationMananger_->setDesiredAccuracy(kCLLocationAccuracyKilometer);
    }
    updateLocationServicesStatus();
    setDate(dateAsOnlyDay(NSDate::date()));
    std::weak_ptr<NSObject> weak = weak_from_this();
    NSNotificationCenter::defaultCenter()->addObserver_selector_name_object(
        this,
        [weak](const NSNotification&) {
            if (auto self = std::static_pointer_cast<LocationDateManager>(weak.lock())) self->significantDateChange();
        },
        UIApplicationSignificantTimeChangeNotification, nullptr);
}

NSDateComponents LocationDateManager::dateAsComponentsWithOnlyDay(NSDate date) {
    NSDateComponents components = NSCalendar::currentCalendar()->components_fromDate(
        NSCalendarUnitYear | NSCalendarUnitMonth | NSCalendarUnitDay | NSCalendarUnitHour, date);
    components.setHour(0);
    components.setMinute(0);
    components.setSecond(0);
    return components;
}

NSDate LocationDateManager::dateAsOnlyDay(NSDate date) {
    // If the calendar cannot build a date from the components, the original date is returned with
    // its time of day intact.
    return NSCalendar::currentCalendar()->dateFromComponents(dateAsComponentsWithOnlyDay(date)).value_or(date);
}

void LocationDateManager::setLocationAsCurrentLocation() {
    std::shared_ptr<CLPlacemark> current;
    {
        // The flag and the last known placemark are handled under one lock, matching
        // reverseGeocoded(). Whichever of the two runs second sees what the other stored, so a
        // position arriving at the same moment is not missed.
        std::lock_guard lock(mutex_);
        isUsingCurrentLocation_ = true;
        current = currentLocation_;
    }
    setPlacemark(std::move(current));
}

// The place in use and the follow flag change only when a result is found, so a search that fails
// or finds nothing leaves both as they were.
void LocationDateManager::setLocationAsSearchString_withCompletionHandler(const std::string& text,
                                                                          SearchHandler handler) {
    geocoder_->cancelGeocode();
    auto request = std::make_shared<MKLocalSearchRequest>();
    request->setNaturalLanguageQuery(text);
    const auto current = currentLocation();
    if (current && current->location())
        request->setRegion(MKCoordinateRegionMakeWithDistance(current->location()->coordinate(), kSearchSpanMetres,
                                                              kSearchSpanMetres));
    std::weak_ptr<NSObject> weak = weak_from_this();
    auto search = std::make_shared<MKLocalSearch>(request);
    search->startWithCompletionHandler(
        [weak, handler = std::move(handler)](const std::shared_ptr<MKLocalSearchResponse>& response,
                                             const std::optional<NSError>& error) {
            // The handler is called even when the manager is gone by now; it then gets no
            // placemark, and the manager's state is not touched.
            auto self = std::static_pointer_cast<LocationDateManager>(weak.lock());
            std::shared_ptr<CLPlacemark> found;
            if (self && response && !response->mapItems().empty()) {
                found = response->mapItems().front()->placemark();
                // The flag is cleared before the place is set, so observers of the change already
                // see a place that does not follow the device, and later device positions do not
                // replace it.
                self->setIsUsingCurrentLocation(false);
                self->setPlacemark(found);
            }
            if (handler) handler(found, error);
        });
}

std::shared_ptr<CLPlacemark> LocationDateManager::placemark() const {
    std::lock_guard lock(mutex_);
    return placemark_;
}

void LocationDateManager::setPlacemark(std::shared_ptr<CLPlacemark> placemark) {
    {
        // Observers read the new value through the getter, so the change is told outside the lock.
        objc::KeyValueChange change(*this, "placemark");
        // Declared after the change object and therefore destroyed before it: the mutex is already
        // free when the change object's scope ends.
        std::lock_guard lock(mutex_);
        placemark_ = placemark;
    }
    NSNotificationCenter::defaultCenter()->postNotificationName_object(kLocationChangedNotification,
                                                                       std::move(placemark));
}

std::shared_ptr<CLPlacemark> LocationDateManager::currentLocation() const {
    std::lock_guard lock(mutex_);
    return currentLocation_;
}

void LocationDateManager::setCurrentLocation(std::shared_ptr<CLPlacemark> placemark) {
    std::lock_guard lock(mutex_);
    currentLocation_ = std::move(placemark);
}

bool LocationDateManager::isUsingCurrentLocation() const {
    std::lock_guard lock(mutex_);
    return isUsingCurrentLocation_;
}

void LocationDateManager::setIsUsingCurrentLocation(bool value) {
    std::lock_guard lock(mutex_);
    isUsingCurrentLocation_ = value;
}

NSDate LocationDateManager::date() const {
    std::lock_guard lock(mutex_);
    return date_;
}

// The date is stored as given, without cutting off the time. Callers pass the start of a day, as
// initialize() and significantDateChange() do through dateAsOnlyDay().
void LocationDateManager::setDate(NSDate date) {
    {
        std::lock_guard lock(mutex_);
        date_ = date;
    }
    NSNotificationCenter::defaultCenter()->postNotificationName_object_userInfo(
        kDateChangedNotification, nullptr, Value::dictionary({{kDateChangedDateKey, Value(date)}}));
}

std::string LocationDateManager::locationCity() const {
    // One copy of the pointer serves all the checks, so they describe the same place even if
    // another thread sets a new one meanwhile.
    const auto place = placemark();
    if (!place) return "";
    if (!place->locality().empty()) return place->locality();
    if (!place->subAdministrativeArea().empty()) return place->subAdministrativeArea();
    return place->name();
}

bool LocationDateManager::hasLocation() const {
    std::lock_guard lock(mutex_);
    return placemark_ != nullptr;
}

bool LocationDateManager::isLocationCurrentLocation() const {
    std::lock_guard lock(mutex_);
    return isUsingCurrentLocation_ && placemark_ != nullptr;
}

bool LocationDateManager::isCurrentLocationAvailable() const {
    std::lock_guard lock(mutex_);
    return currentLocation_ != nullptr;
}

bool LocationDateManager::isDateToday() const {
    const auto calendar = NSCalendar::currentCalendar();
    // The era is compared as well because in some calendars the year number starts again with each
    // era, so year, month and day alone could match on different days.
    const NSCalendarUnit units = NSCalendarUnitEra | NSCalendarUnitYear | NSCalendarUnitMonth | NSCalendarUnitDay;
    const NSDateComponents chosen = calendar->components_fromDate(units, date());
    const NSDateComponents today = calendar->components_fromDate(units, NSDate::date());
    return chosen.era() == today.era() && chosen.year() == today.year() && chosen.month() == today.month() &&
           chosen.day() == today.day();
}

bool LocationDateManager::needUserDetermination() const {
    return CLLocationManager::authorizationStatus() == kCLAuthorizationStatusNotDetermined;
}

// A status not yet determined counts as authorized here. Callers that must tell the two apart ask
// needUserDetermination() first, as updateLocationServicesStatus() does.
bool LocationDateManager::isLocationAuthorizedAndEnabled() const {
    const CLAuthorizationStatus status = CLLocationManager::authorizationStatus();
    return CLLocationManager::locationServicesEnabled() &&
           (status == kCLAuthorizationStatusNotDetermined || status == kCLAuthorizationStatusAuthorizedAlways ||
            status == kCLAuthorizationStatusAuthorizedWhenInUse);
}

void LocationDateManager::updateLocationServicesStatus() {
    // Only the device's placemark is dropped, and nothing is posted; the place in use stays until
    // something sets it.
    setCurrentLocation(nullptr);
    if (!locationMananger_) return;
    // No updates are started on this path. The user's answer arrives as an authorization change,
    // which runs this method again and then starts or stops them.
    if (needUserDetermination()) locationMananger_->requestWhenInUseAuthorization();
    else if (isLocationAuthorizedAndEnabled()) locationMananger_->startUpdatingLocation();
    else locationMananger_->stopUpdatingLocation();
}

void LocationDateManager::significantDateChange() {
    const NSDate today = dateAsOnlyDay(NSDate::date());
    // The day only moves forward: with today 4 May, a chosen 3 May becomes 4 May, while a chosen 6
    // May stays.
    if (date() < today) setDate(today);
}

void LocationDateManager::locationManager_didUpdateLocations(CLLocationManager&,
                                                             const std::vector<std::shared_ptr<CLLocation>>& locations) {
    // A lookup still running is for an older position, and the geocoder handles one request at a
    // time, so it is cancelled first. The last location in the batch is the newest and the only
    // one looked up.
    geocoder_->cancelGeocode();
    if (locations.empty()) return;
    std::weak_ptr<NSObject> weak = weak_from_this();
    geocoder_->reverseGeocodeLocation_completionHandler(
        locations.back(), [weak](const std::vector<std::shared_ptr<CLPlacemark>>& placemarks,
                                 const std::optional<NSError>& error) {
            if (auto self = std::static_pointer_cast<LocationDateManager>(weak.lock()))
                self->reverseGeocoded(placemarks, error);
        });
}

void LocationDateManager::reverseGeocoded(const std::vector<std::shared_ptr<CLPlacemark>>& placemarks,
                                          const std::optional<NSError>& error) {
    if (error) NSLog("Geocode Error: %@", *error);
    // A lookup without a result keeps the previous device placemark instead of clearing it.
    if (placemarks.empty()) return;
    const auto place = placemarks.front();
    bool following = false;
    {
        std::lock_guard lock(mutex_);
        currentLocation_ = place;
        following = isUsingCurrentLocation_;
    }
    // Posted before the place in use changes, so listeners that drop data tied to the old device
    // position, such as the directions cache, have done so before observers of the new place ask
    // for it.
    NSNotificationCenter::defaultCenter()->postNotificationName_object(kCurrentLocationChangedNotification, place);
    if (following) setPlacemark(place);
}

void LocationDateManager::locationManager_didFailWithError(CLLocationManager&, const NSError& error) {
    NSLog("Location Manager Did Fail with Error: %@", error);
}

void LocationDateManager::locationManager_didChangeAuthorizationStatus(CLLocationManager&, CLAuthorizationStatus) {
    // The status passed in is ignored, since the update reads the current one itself.
    updateLocationServicesStatus();
}
