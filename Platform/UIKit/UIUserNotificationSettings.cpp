/*
 * Builds a settings object from notification types and categories, and compares two such objects
 * by value.
 */
#include "UIKit/UIUserNotificationSettings.h"

#include "ObjC/ObjCClass.h"

OBJC_REGISTER_CLASS(UIUserNotificationSettings, NSObject)
    .property("types", [](const UIUserNotificationSettings& s) { return Value(s.types()); });

std::shared_ptr<UIUserNotificationSettings> UIUserNotificationSettings::settingsForTypes_categories(
    UIUserNotificationType types, Value categories) {
    auto settings = std::make_shared<UIUserNotificationSettings>();
    // Keeps only the badge, sound and alert bits; others are dropped silently, so requests
    // differing only in those compare equal when their categories match.
    settings->types_ = types & (UIUserNotificationTypeBadge | UIUserNotificationTypeSound | UIUserNotificationTypeAlert);
    settings->categories_ = std::move(categories);
    return settings;
}

bool UIUserNotificationSettings::isEqual(const Value& other) const {
    const auto s = other.asObject<UIUserNotificationSettings>();
    return s && s->types_ == types_ && s->categories_ == categories_;
}
