/*
 * Keeps one process-wide location state, first read from the environment and then changed by the
 * setters. The setters go through change(), which edits the state under the lock and then calls
 * the listeners without it, while the getters copy values out under the same lock. The parsers
 * touch no shared state, so the environment reader can use them while the state is being built or
 * replaced.
 */
#include "CoreLocation/CLLocationSettings.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <map>
#include <mutex>
#include <vector>

#include "Foundation/NSString.h"

namespace CLLocationSettings {
namespace {

struct LocationState {
    std::optional<CLLocationCoordinate2D> position;
    CLAuthorizationStatus authorization = kCLAuthorizationStatusNotDetermined;
    CLAuthorizationStatus promptAnswer = kCLAuthorizationStatusAuthorizedWhenInUse;
    bool servicesEnabled = true;
};

// The result is a view into the caller's text, so it must not outlive that text.
std::string_view trimmedSetting(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    return text;
}

std::optional<double> parseNumber(std::string_view text) {
    text = trimmedSetting(text);
    // from_chars accepts a minus sign but no plus, so "+37.3" has to lose its sign first.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be the number: "37.3N" stops at the N and is refused.
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

std::optional<bool> parseSwitch(std::string_view text) {
    const std::string t = NSString::asciiLowercaseString(trimmedSetting(text));
    if (t == "on" || t == "1" || t == "yes" || t == "true") return true;
    if (t == "off" || t == "0" || t == "no" || t == "false") return false;
    return std::nullopt;
}

// A variable set to an empty text counts as unset.
const char* settingVariable(const char* name) {
    const char* text = std::getenv(name);
    return text && *text ? text : nullptr;
}

LocationState readLocationEnvironment() {
    LocationState s;
    // The word "none" has no comma, so parsePosition answers nullopt, which is also how an unknown
    // position is stored.
    if (const char* text = settingVariable("MB_LOCATION")) s.position = parsePosition(text);
    if (const char* text = settingVariable("MB_LOCATION_AUTHORIZATION"))
        s.authorization = parseAuthorizationStatus(text).value_or(s.authorization);
    if (const char* text = settingVariable("MB_LOCATION_PROMPT_ANSWER"))
        s.promptAnswer = parseAuthorizationStatus(text).value_or(s.promptAnswer);
    if (const char* text = settingVariable("MB_LOCATION_SERVICES"))
        s.servicesEnabled = parseSwitch(text).value_or(s.servicesEnabled);
    return s;
}

struct Shared {
    std::mutex mutex;
    // Read when shared() is first called; later changes to the environment go unnoticed until
    // reloadFromEnvironment.
    LocationState state = readLocationEnvironment();
    std::map<uint64_t, std::function<void()>> listeners;
    // Starts at 1 because CLLocationManager uses 0 for no listener.
    uint64_t nextToken = 1;
};

// Process-wide and never destroyed: managers on other threads may still ask while the process exits.
Shared& shared() {
    static auto* s = new Shared;
    return *s;
}

// Calls every listener outside the lock.
void changed() {
    // Copied so that a listener can read settings, or add and remove listeners, without locking
    // the mutex a second time. A listener removed after the copy is still called this once.
    std::vector<std::function<void()>> listeners;
    {
        std::lock_guard lock(shared().mutex);
        for (const auto& [token, listener] : shared().listeners) listeners.push_back(listener);
    }
    for (const auto& listener : listeners) listener();
}

// The update runs with the lock held and must not call the getters or setters, which would lock
// the same mutex again. Listeners are called even when the value stays the same.
template <class F>
void change(F&& update) {
    {
        std::lock_guard lock(shared().mutex);
        update(shared().state);
    }
    changed();
}

}  // namespace

std::optional<CLLocationCoordinate2D> parsePosition(std::string_view text) {
    const size_t comma = text.find(',');
    if (comma == std::string_view::npos) return std::nullopt;
    const auto latitude = parseNumber(text.substr(0, comma));
    // Only the first comma splits, so "1,2,3" leaves "2,3" for the longitude, which is refused as
    // a number.
    const auto longitude = parseNumber(text.substr(comma + 1));
    if (!latitude || !longitude) return std::nullopt;
    const CLLocationCoordinate2D coordinate{*latitude, *longitude};
    // from_chars also reads "inf" and "nan"; this check refuses them along with values out of
    // range.
    if (!CLLocationCoordinate2DIsValid(coordinate)) return std::nullopt;
    return coordinate;
}

bool isNoPosition(std::string_view text) { return NSString::asciiLowercaseString(trimmedSetting(text)) == "none"; }

std::optional<CLAuthorizationStatus> parseAuthorizationStatus(std::string_view text) {
    const std::string t = NSString::asciiLowercaseString(trimmedSetting(text));
    if (t == "notdetermined" || t == "0") return kCLAuthorizationStatusNotDetermined;
    if (t == "restricted" || t == "1") return kCLAuthorizationStatusRestricted;
    if (t == "denied" || t == "2") return kCLAuthorizationStatusDenied;
    if (t == "always" || t == "3") return kCLAuthorizationStatusAuthorizedAlways;
    if (t == "wheninuse" || t == "4") return kCLAuthorizationStatusAuthorizedWhenInUse;
    return std::nullopt;
}

std::optional<CLLocationCoordinate2D> position() {
    std::lock_guard lock(shared().mutex);
    return shared().state.position;
}

bool setPosition(std::optional<CLLocationCoordinate2D> position) {
    // nullopt skips the check, since it is the way to clear the position.
    if (position && !CLLocationCoordinate2DIsValid(*position)) return false;
    change([&](LocationState& s) { s.position = position; });
    return true;
}

std::optional<CLLocationCoordinate2D> availablePosition() {
    // One lock covers all three values, so the answer cannot mix the state before a change with
    // the state after it, as separate getter calls could.
    std::lock_guard lock(shared().mutex);
    const LocationState& s = shared().state;
    const bool authorized = s.authorization == kCLAuthorizationStatusAuthorizedAlways ||
                            s.authorization == kCLAuthorizationStatusAuthorizedWhenInUse;
    if (!s.servicesEnabled || !authorized) return std::nullopt;
    return s.position;
}

CLAuthorizationStatus authorizationStatus() {
    std::lock_guard lock(shared().mutex);
    return shared().state.authorization;
}

void setAuthorizationStatus(CLAuthorizationStatus status) {
    change([&](LocationState& s) { s.authorization = status; });
}

CLAuthorizationStatus promptAnswer() {
    std::lock_guard lock(shared().mutex);
    return shared().state.promptAnswer;
}

void setPromptAnswer(CLAuthorizationStatus status) {
    change([&](LocationState& s) { s.promptAnswer = status; });
}

bool locationServicesEnabled() {
    std::lock_guard lock(shared().mutex);
    return shared().state.servicesEnabled;
}

void setLocationServicesEnabled(bool enabled) {
    change([&](LocationState& s) { s.servicesEnabled = enabled; });
}

void reloadFromEnvironment() {
    // The whole state is replaced in one step under the lock. Listeners stay registered because
    // they are kept outside LocationState.
    change([](LocationState& s) { s = readLocationEnvironment(); });
}

uint64_t addListener(std::function<void()> listener) {
    std::lock_guard lock(shared().mutex);
    // Tokens are not reused, so a late removeListener cannot take out somebody else's listener.
    const uint64_t token = shared().nextToken++;
    shared().listeners.emplace(token, std::move(listener));
    return token;
}

void removeListener(uint64_t token) {
    std::lock_guard lock(shared().mutex);
    // Erasing a token that is not registered does nothing.
    shared().listeners.erase(token);
}

}  // namespace CLLocationSettings
