#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "CoreLocation/CLLocation.h"

// Whether the user lets the program use the device's location.
enum CLAuthorizationStatus : int32_t {
    kCLAuthorizationStatusNotDetermined = 0,
    kCLAuthorizationStatusRestricted = 1,
    kCLAuthorizationStatusDenied = 2,
    kCLAuthorizationStatusAuthorizedAlways = 3,
    kCLAuthorizationStatusAuthorizedWhenInUse = 4,
};

// Where the device pretends to be, and what the user allows. Location managers read these; a change
// at run time is delivered to every location manager through its delegate, on the main thread.
//
// | value | environment | default |
// |---|---|---|
// | position | MB_LOCATION = "latitude,longitude" (degrees), "none" | none (the device does not know where it is) |
// | authorization | MB_LOCATION_AUTHORIZATION = notDetermined, restricted, denied, always, whenInUse | notDetermined |
// | the user's answer when asked | MB_LOCATION_PROMPT_ANSWER = whenInUse, always, denied | whenInUse |
// | location services on | MB_LOCATION_SERVICES = on, off (also 1/0, yes/no, true/false) | on |
//
// A value that does not parse is ignored (the default holds). Thread-safe.
namespace CLLocationSettings {

std::optional<CLLocationCoordinate2D> position();
// nullopt: the device no longer knows where it is. An invalid coordinate is ignored (answers false).
bool setPosition(std::optional<CLLocationCoordinate2D> position);

// The position, when location services are on and the program is authorized to use it.
std::optional<CLLocationCoordinate2D> availablePosition();

CLAuthorizationStatus authorizationStatus();
void setAuthorizationStatus(CLAuthorizationStatus status);

// The status a pending authorization request turns into.
CLAuthorizationStatus promptAnswer();
void setPromptAnswer(CLAuthorizationStatus status);

bool locationServicesEnabled();
void setLocationServicesEnabled(bool enabled);

// "37.33,-122.03" (spaces allowed); nullopt for anything else or an invalid coordinate.
std::optional<CLLocationCoordinate2D> parsePosition(std::string_view text);
// "none" in any case (spaces allowed): the setting's word for a device that does not know where it is.
bool isNoPosition(std::string_view text);
// "notDetermined", "restricted", "denied", "always", "whenInUse" in any case, or "0".."4".
std::optional<CLAuthorizationStatus> parseAuthorizationStatus(std::string_view text);

// Forgets every value set so far and reads the environment again (tests). Listeners are told.
void reloadFromEnvironment();

// Listeners are called after every change, on the changing thread and without the settings' lock
// held. Answers a token for removeListener.
uint64_t addListener(std::function<void()> listener);
void removeListener(uint64_t token);

}  // namespace CLLocationSettings
