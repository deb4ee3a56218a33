/*
 * Keeps system-wide sound attributes and announces when the active route changes. Route
 * notifications from device controllers reach routesDidChange(), which compares the picked route
 * with activeRoute_ and posts only on a difference. mutex_ guards both the attributes and that
 * remembered route.
 */
#include "MediaPlayer/SystemAudioController.h"

#include "Foundation/NSNotificationCenter.h"
#include "MediaPlayer/MPAudioDeviceController.h"

std::shared_ptr<SystemAudioController> SystemAudioController::sharedInstance() {
    // Never destroyed: observers may still ask for it while the process exits.
    static const auto* shared = new std::shared_ptr<SystemAudioController>(new SystemAudioController());
    return *shared;
}

SystemAudioController::SystemAudioController() {
    // The null object means that notifications from every device controller are taken.
    NSNotificationCenter::defaultCenter()->addObserver_selector_name_object(
        this, [this](const NSNotification& note) { routesDidChange(note.object().get()); },
        MPAudioDeviceControllerRoutesDidChangeNotification, nullptr);
}

SystemAudioController::~SystemAudioController() { NSNotificationCenter::defaultCenter()->removeObserver(this); }

bool SystemAudioController::setAttribute_forKey_error(const Value& value, const std::string& key, NSError* error) {
    if (key != SystemAudioControllerTemporaryPlaybackAttribute) {
        if (error) *error = NSError::errorWithDescription(SystemAudioControllerErrorDomain, 1, "unknown attribute \"" + key + "\"");
        return false;
    }
    // Reached only for the one known key, whose value must be a non-empty string; a refused value
    // leaves the stored one as it was.
    if (!value.isString() || value.asString()->empty()) {
        if (error) *error = NSError::errorWithDescription(SystemAudioControllerErrorDomain, 2, "\"" + key + "\" takes an application's identifier");
        return false;
    }
    std::lock_guard lock(mutex_);
    attributes_[key] = value;
    return true;
}

Value SystemAudioController::attributeForKey(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto it = attributes_.find(key);
    return it == attributes_.end() ? Value() : it->second;
}

void SystemAudioController::routesDidChange(const NSObject* deviceController) {
    const auto* controller = dynamic_cast<const MPAudioDeviceController*>(deviceController);
    if (!controller) return;
    const auto picked = controller->pickedRoute();
    // Stays empty when no route is picked, so losing the route counts as a change too.
    std::optional<std::string> route;
    if (picked) route = picked->identifier;
    {
        std::lock_guard lock(mutex_);
        if (route == activeRoute_) return;
        activeRoute_ = route;
    }
    // Posted after the lock is released: an observer that calls attributeForKey() on this thread
    // would otherwise deadlock on the non-recursive mutex.
    NSNotificationCenter::defaultCenter()->postNotificationName_object(SystemAudioControllerActiveAudioRouteDidChangeNotification,
                                                                       sharedInstance());
}
