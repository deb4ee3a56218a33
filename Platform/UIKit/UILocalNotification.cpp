/*
 * Copies, compares, hashes and describes a local notification, and registers three of its
 * properties under their names for the object runtime. copy() and isEqual() both go through the
 * whole set of fields, so a copy equals its source until one of them changes. A field added to the
 * class has to be added to both.
 */
#include "UIKit/UILocalNotification.h"

#include <functional>

#include "Foundation/NSTimeZone.h"
#include "ObjC/ObjCClass.h"

OBJC_REGISTER_CLASS(UILocalNotification, NSObject)
    .property("alertBody", [](const UILocalNotification& n) { return Value(n.alertBody()); })
    .property("userInfo", [](const UILocalNotification& n) { return n.userInfo(); })
    .property("fireDate", [](const UILocalNotification& n) { return n.fireDate() ? Value(*n.fireDate()) : Value(); });

std::shared_ptr<UILocalNotification> UILocalNotification::copy() const {
    auto c = std::make_shared<UILocalNotification>();
    c->fireDate_ = fireDate_;
    c->timeZone_ = timeZone_;
    c->alertBody_ = alertBody_;
    c->alertAction_ = alertAction_;
    c->alertTitle_ = alertTitle_;
    c->hasAction_ = hasAction_;
    c->soundName_ = soundName_;
    c->badge_ = badge_;
    c->userInfo_ = userInfo_;
    return c;
}

// A value that does not hold a UILocalNotification gives a null pointer here and compares unequal.
bool UILocalNotification::isEqual(const Value& other) const {
    const auto n = other.asObject<UILocalNotification>();
    if (!n) return false;
    if (n.get() == this) return true;
    // Time zones compare by name, so two separate zone objects with one name match.
    const auto zoneName = [](const std::shared_ptr<NSTimeZone>& z) { return z ? z->name() : std::string(); };
    // Two missing dates are equal, and a missing date never equals a set one.
    const auto sameDate = [](const std::optional<NSDate>& a, const std::optional<NSDate>& b) {
        return a.has_value() == b.has_value() && (!a || a->timeIntervalSinceReferenceDate() == b->timeIntervalSinceReferenceDate());
    };
    return sameDate(fireDate_, n->fireDate_) && zoneName(timeZone_) == zoneName(n->timeZone_) &&
           alertBody_ == n->alertBody_ && alertAction_ == n->alertAction_ && alertTitle_ == n->alertTitle_ &&
           hasAction_ == n->hasAction_ && soundName_ == n->soundName_ && badge_ == n->badge_ &&
           userInfo_ == n->userInfo_;
}

size_t UILocalNotification::hash() const {
    // Mixes just two of the fields isEqual() compares. Notifications that differ in fire date
    // alone share a hash and are told apart by isEqual().
    return std::hash<std::string>()(alertBody_) ^ userInfo_.hash();
}

std::string UILocalNotification::description() const {
    std::string text = "<UILocalNotification fire date = ";
    text += fireDate_ ? Value(*fireDate_).stringValue() : "(null)";
    text += ", alert body = " + (alertBody_.empty() ? std::string("(null)") : alertBody_) + ">";
    return text;
}
