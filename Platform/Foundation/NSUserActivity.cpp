/*
 * Keeps an activity's descriptive fields in memory behind one mutex, handing out copies so that a
 * caller never holds a reference into guarded state. The type, suggested action and background
 * flag are fixed at construction and are read without the lock. User info stays a dictionary
 * throughout, which the keyed methods rely on.
 */
#include "Foundation/NSUserActivity.h"

#include <cstdlib>

// A variable that is set but empty counts as unset.
std::string NSUserActivity::applicationBundleIdentifier() {
    const char* id = std::getenv("MB_BUNDLE_IDENTIFIER");
    return id && *id ? id : "movie-browser";
}

NSUserActivity::NSUserActivity(std::string activityType, int suggestedActionType, const Value& options)
    : type_(std::move(activityType)), suggestedActionType_(suggestedActionType) {
    // Only a boolean true enables it; a missing key or a value of another type leaves it false.
    const Value& eligible = options[UserActivityBackgroundEligibleKey];
    backgroundEligible_ = eligible.isBool() && eligible.boolValue();
}

std::string NSUserActivity::title() const {
    std::lock_guard lock(mutex_);
    return title_;
}

void NSUserActivity::setTitle(std::string title) {
    std::lock_guard lock(mutex_);
    title_ = std::move(title);
}

std::string NSUserActivity::subtitle() const {
    std::lock_guard lock(mutex_);
    return subtitle_;
}

void NSUserActivity::setSubtitle(std::string subtitle) {
    std::lock_guard lock(mutex_);
    subtitle_ = std::move(subtitle);
}

std::string NSUserActivity::contentUserAction() const {
    std::lock_guard lock(mutex_);
    return action_;
}

void NSUserActivity::setContentUserAction(std::string action) {
    std::lock_guard lock(mutex_);
    action_ = std::move(action);
}

Value NSUserActivity::userInfo() const {
    std::lock_guard lock(mutex_);
    return userInfo_;
}

void NSUserActivity::setUserInfo(Value info) {
    std::lock_guard lock(mutex_);
    // Anything but a dictionary, null included, empties the user info.
    userInfo_ = info.isDictionary() ? std::move(info) : Value(Value::Dictionary{});
}

// Merges: keys absent from the entries stay. Unlike setValue_forKey, it leaves needsSave_ alone.
void NSUserActivity::addUserInfoEntriesFromDictionary(const Value& entries) {
    const auto* dict = entries.asDictionary();
    if (!dict) return;
    std::lock_guard lock(mutex_);
    for (const auto& [key, value] : *dict) userInfo_.set(std::string(key), value);
}

bool NSUserActivity::needsSave() const {
    std::lock_guard lock(mutex_);
    return needsSave_;
}

void NSUserActivity::setNeedsSave(bool needs) {
    std::lock_guard lock(mutex_);
    needsSave_ = needs;
}

void NSUserActivity::setValue_forKey(const Value& value, std::string_view key) {
    // Null does not remove: an existing value stays.
    if (value.isNull()) return;
    std::lock_guard lock(mutex_);
    userInfo_.set(std::string(key), value);
    needsSave_ = true;
}

Value NSUserActivity::valueForKey(std::string_view key) const {
    std::lock_guard lock(mutex_);
    return userInfo_[key];
}
