/*
 * Turns changes in CLLocationSettings into delegate calls. setDelegate registers a listener with
 * the settings, and each change they announce, like each start of updates, queues refresh() on the
 * main queue. refresh() compares the current settings with what was last reported, decides under
 * mutex_ what is new and calls the delegate after releasing it. The manager must be owned by a
 * shared_ptr before setDelegate and startUpdatingLocation are called, because listening and
 * queueing both go through a weak pointer to it.
 */
#include "CoreLocation/CLLocationManager.h"

#include <algorithm>
#include <atomic>

#include "Dispatch/Dispatch.h"
#include "ObjC/ObjCClass.h"

OBJC_REGISTER_CLASS(CLLocationManager, NSObject);

namespace {

std::atomic<uint64_t> authorizationRequests{0};

bool authorizedForUpdates(CLAuthorizationStatus status) {
    return status == kCLAuthorizationStatusAuthorizedAlways || status == kCLAuthorizationStatusAuthorizedWhenInUse;
}

// The accuracy a position is reported with for the desired accuracy.
CLLocationAccuracy reportedAccuracy(CLLocationAccuracy desired) { return std::max(desired, 5.0); }

}  // namespace

// The default methods do nothing, so a delegate overrides only the calls it wants.
void CLLocationManagerDelegate::locationManager_didUpdateLocations(CLLocationManager&,
                                                                   const std::vector<std::shared_ptr<CLLocation>>&) {}
void CLLocationManagerDelegate::locationManager_didFailWithError(CLLocationManager&, const NSError&) {}
void CLLocationManagerDelegate::locationManager_didChangeAuthorizationStatus(CLLocationManager&,
                                                                             CLAuthorizationStatus) {}

// Starting from the current status means the delegate hears only of changes made after
// construction.
CLLocationManager::CLLocationManager() : lastStatus_(CLLocationSettings::authorizationStatus()) {}

CLLocationManager::~CLLocationManager() {
    // Tokens start at 1, so 0 means no listener was registered. A listener call already under way
    // may still come after the removal; its weak pointer then finds no manager.
    if (listener_) CLLocationSettings::removeListener(listener_);
}

CLAuthorizationStatus CLLocationManager::authorizationStatus() { return CLLocationSettings::authorizationStatus(); }

bool CLLocationManager::locationServicesEnabled() { return CLLocationSettings::locationServicesEnabled(); }

std::shared_ptr<CLLocationManagerDelegate> CLLocationManager::delegate() const {
    std::lock_guard lock(mutex_);
    return delegate_.lock();
}

void CLLocationManager::setDelegate(const std::shared_ptr<CLLocationManagerDelegate>& delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = delegate;
    // The settings tell the manager of every change; it can only be reached weakly once it is shared.
    if (!listener_ && !weak_from_this().expired()) {
        // A strong pointer here would let the settings keep the manager alive, and its destructor,
        // which removes the listener, would not run.
        listener_ = CLLocationSettings::addListener([weak = weak_from_this()] {
            if (auto self = std::static_pointer_cast<CLLocationManager>(weak.lock())) self->scheduleRefresh();
        });
    }
}

CLLocationDistance CLLocationManager::distanceFilter() const {
    std::lock_guard lock(mutex_);
    return distanceFilter_;
}

void CLLocationManager::setDistanceFilter(CLLocationDistance metres) {
    std::lock_guard lock(mutex_);
    distanceFilter_ = metres;
}

CLLocationAccuracy CLLocationManager::desiredAccuracy() const {
    std::lock_guard lock(mutex_);
    return desiredAccuracy_;
}

void CLLocationManager::setDesiredAccuracy(CLLocationAccuracy accuracy) {
    std::lock_guard lock(mutex_);
    desiredAccuracy_ = accuracy;
}

std::shared_ptr<CLLocation> CLLocationManager::location() const {
    std::lock_guard lock(mutex_);
    return lastDelivered_;
}

void CLLocationManager::startUpdatingLocation() {
    {
        std::lock_guard lock(mutex_);
        if (updating_) return;
        updating_ = true;
        // With no last position, the first one is due whatever the distance filter is, and
        // location() answers nullptr until then.
        lastDelivered_.reset();
        deniedReported_ = false;
        unknownToReport_ = true;
    }
    scheduleRefresh();
}

void CLLocationManager::stopUpdatingLocation() {
    std::lock_guard lock(mutex_);
    // A refresh already queued still runs, but it sees updating_ false and sends no position or
    // error; a status change is still reported.
    updating_ = false;
}

bool CLLocationManager::isUpdatingLocation() const {
    std::lock_guard lock(mutex_);
    return updating_;
}

void CLLocationManager::requestWhenInUseAuthorization() {
    if (CLLocationSettings::authorizationStatus() != kCLAuthorizationStatusNotDetermined) return;
    authorizationRequests.fetch_add(1, std::memory_order_relaxed);
    // The user answers after the request returns, as a prompt would.
    dispatch_async(dispatch_get_main_queue(), [] {
        // Checked again because several requests can be queued before the first is answered, and a
        // later one must not overwrite a status that is already settled.
        if (CLLocationSettings::authorizationStatus() == kCLAuthorizationStatusNotDetermined)
            CLLocationSettings::setAuthorizationStatus(CLLocationSettings::promptAnswer());
    });
}

uint64_t CLLocationManager::authorizationRequestCount() { return authorizationRequests.load(); }

void CLLocationManager::scheduleRefresh() {
    std::weak_ptr<NSObject> weak = weak_from_this();
    if (weak.expired()) return;
    dispatch_async(dispatch_get_main_queue(), [weak] {
        if (auto self = std::static_pointer_cast<CLLocationManager>(weak.lock())) self->refresh();
    });
}

// On the main thread: tells the delegate what changed since it last heard.
void CLLocationManager::refresh() {
    const CLAuthorizationStatus status = CLLocationSettings::authorizationStatus();
    const bool enabled = CLLocationSettings::locationServicesEnabled();
    const std::optional<CLLocationCoordinate2D> position = CLLocationSettings::position();

    // These are filled under the lock and used after it, since the delegate may call members that
    // take mutex_, which is not recursive. The strong pointer keeps the delegate alive through the
    // calls.
    std::shared_ptr<CLLocationManagerDelegate> delegate;
    bool statusChanged = false;
    std::optional<NSError> failure;
    std::shared_ptr<CLLocation> update;
    {
        std::lock_guard lock(mutex_);
        delegate = delegate_.lock();
        statusChanged = status != lastStatus_;
        lastStatus_ = status;
        if (updating_) {
            if (!enabled || !authorizedForUpdates(status)) {
                // A denial also uses up the location-unknown error of this start, so getting
                // permission back without a known position reports no error.
                unknownToReport_ = false;
                if (!deniedReported_) failure = NSError::errorWithDomain(kCLErrorDomain, kCLErrorDenied);
                deniedReported_ = true;
            } else {
                // Updates are possible again, so the next denial is reported anew.
                deniedReported_ = false;
                if (!position) {
                    if (unknownToReport_) failure = NSError::errorWithDomain(kCLErrorDomain, kCLErrorLocationUnknown);
                    unknownToReport_ = false;
                } else {
                    const double moved =
                        lastDelivered_ ? CLGreatCircleDistance(lastDelivered_->coordinate(), *position) : 0;
                    // Movement is measured from the last delivered position, not from the last
                    // setting. With a filter of 100, a move of 60 metres is held back, and another
                    // 60 in the same direction makes 120 and is due. A negative filter still asks
                    // for real movement, so a refresh caused by another setting sends no
                    // duplicate.
                    const bool due = !lastDelivered_ || (distanceFilter_ < 0 ? moved > 0 : moved >= distanceFilter_);
                    unknownToReport_ = false;
                    if (due) {
                        // The best accuracies are negative numbers, so the floor of 5 applies to
                        // them: -1 is reported as 5, while 100 stays 100. The settings hold no
                        // altitude, hence the vertical accuracy of -1.
                        update = std::make_shared<CLLocation>(*position, 0, reportedAccuracy(desiredAccuracy_), -1,
                                                              NSDate::date());
                        lastDelivered_ = update;
                    }
                }
            }
        }
    }
    // What was found is already recorded as reported, so a delegate set later does not hear of it.
    if (!delegate) return;
    // The status goes first, so the delegate knows of it before an error that follows from it.
    if (statusChanged) delegate->locationManager_didChangeAuthorizationStatus(*this, status);
    if (failure) delegate->locationManager_didFailWithError(*this, *failure);
    if (update) delegate->locationManager_didUpdateLocations(*this, {update});
}
