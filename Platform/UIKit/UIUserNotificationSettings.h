#pragma once

#include <cstdint>
#include <memory>

#include "Foundation/NSObject.h"
#include "Foundation/Value.h"

// What the application may do when a notification arrives.
using UIUserNotificationType = uint64_t;
inline constexpr UIUserNotificationType UIUserNotificationTypeNone = 0;
inline constexpr UIUserNotificationType UIUserNotificationTypeBadge = 1 << 0;
inline constexpr UIUserNotificationType UIUserNotificationTypeSound = 1 << 1;
inline constexpr UIUserNotificationType UIUserNotificationTypeAlert = 1 << 2;

// The kinds of notification the application asks for (or was granted), and its action categories.
class UIUserNotificationSettings : public NSObject {
public:
    // `categories` is an array of category objects or null.
    static std::shared_ptr<UIUserNotificationSettings> settingsForTypes_categories(UIUserNotificationType types,
                                                                                    Value categories = {});

    UIUserNotificationType types() const { return types_; }
    const Value& categories() const { return categories_; }

    bool isEqual(const Value& other) const override;
    size_t hash() const override { return static_cast<size_t>(types_); }

private:
    UIUserNotificationType types_ = UIUserNotificationTypeNone;
    Value categories_;
};
