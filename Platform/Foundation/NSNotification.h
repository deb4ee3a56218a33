#pragma once

#include <memory>
#include <string>
#include <utility>

#include "Foundation/NSObject.h"
#include "Foundation/Value.h"

using NSNotificationName = std::string;

// What a notification carries: its name, the object that posted it (or nullptr) and user info.
class NSNotification {
public:
    NSNotification() = default;
    NSNotification(NSNotificationName name, std::shared_ptr<NSObject> object = nullptr, Value userInfo = Value())
        : name_(std::move(name)), object_(std::move(object)), userInfo_(std::move(userInfo)) {}

    static NSNotification notificationWithName_object_userInfo(NSNotificationName name,
                                                               std::shared_ptr<NSObject> object,
                                                               Value userInfo = Value()) {
        return NSNotification(std::move(name), std::move(object), std::move(userInfo));
    }

    const NSNotificationName& name() const { return name_; }
    const std::shared_ptr<NSObject>& object() const { return object_; }
    // A dictionary, or null when there is none.
    const Value& userInfo() const { return userInfo_; }

private:
    NSNotificationName name_;
    std::shared_ptr<NSObject> object_;
    Value userInfo_;
};
