#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Foundation/NSDate.h"
#include "Foundation/NSObject.h"
#include "Foundation/Value.h"

class NSTimeZone;

inline constexpr char UILocalNotificationDefaultSoundName[] = "UILocalNotificationDefaultSoundName";

// A notification the application schedules for itself (UIApplication::scheduleLocalNotification).
// A plain record: two notifications are equal when every field is, which is how a delivered copy
// cancels the one it came from. Not thread-safe: fill it on one thread, then hand it over.
class UILocalNotification : public NSObject {
public:
    // When to deliver it; none (or a past date) delivers it at once.
    const std::optional<NSDate>& fireDate() const { return fireDate_; }
    void setFireDate(std::optional<NSDate> date) { fireDate_ = date; }
    // Stored with the notification; the fire date is always taken as an absolute time.
    const std::shared_ptr<NSTimeZone>& timeZone() const { return timeZone_; }
    void setTimeZone(std::shared_ptr<NSTimeZone> zone) { timeZone_ = std::move(zone); }

    const std::string& alertBody() const { return alertBody_; }
    void setAlertBody(std::string text) { alertBody_ = std::move(text); }
    const std::string& alertAction() const { return alertAction_; }
    void setAlertAction(std::string text) { alertAction_ = std::move(text); }
    const std::string& alertTitle() const { return alertTitle_; }
    void setAlertTitle(std::string text) { alertTitle_ = std::move(text); }
    bool hasAction() const { return hasAction_; }
    void setHasAction(bool hasAction) { hasAction_ = hasAction; }
    const std::string& soundName() const { return soundName_; }
    void setSoundName(std::string name) { soundName_ = std::move(name); }
    int64_t applicationIconBadgeNumber() const { return badge_; }
    void setApplicationIconBadgeNumber(int64_t number) { badge_ = number; }
    // A dictionary, or null.
    const Value& userInfo() const { return userInfo_; }
    void setUserInfo(Value info) { userInfo_ = std::move(info); }

    std::shared_ptr<UILocalNotification> copy() const;

    bool isEqual(const Value& other) const override;
    size_t hash() const override;
    std::string description() const override;

private:
    std::optional<NSDate> fireDate_;
    std::shared_ptr<NSTimeZone> timeZone_;
    std::string alertBody_;
    std::string alertAction_;
    std::string alertTitle_;
    bool hasAction_ = true;
    std::string soundName_;
    int64_t badge_ = 0;
    Value userInfo_;
};
