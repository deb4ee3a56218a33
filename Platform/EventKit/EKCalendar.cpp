/*
 * Calendars compare and hash by identifier alone, so objects with different titles but the same
 * identifier are equal.
 */
#include "EventKit/EKCalendar.h"

#include <functional>

#include "ObjC/ObjCClass.h"

OBJC_REGISTER_CLASS(EKCalendar, NSObject);

bool EKCalendar::isEqual(const Value& other) const {
    auto calendar = other.asObject<EKCalendar>();
    return calendar && calendar->identifier_ == identifier_;
}

size_t EKCalendar::hash() const { return std::hash<std::string>()(identifier_); }
