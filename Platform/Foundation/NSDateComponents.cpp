/*
 * Maps calendar units onto the fields of a components value, turns the fields into a date and
 * compares two values. Reading and writing by unit both go through field(), so a unit works in
 * both directions or in neither. The attached calendar works out the date, in the components' own
 * zone when they have one.
 */
#include "Foundation/NSDateComponents.h"

#include "Foundation/NSCalendar.h"
#include "Foundation/NSTimeZone.h"

int64_t* NSDateComponents::field(NSCalendarUnit unit) {
    switch (unit) {
        case NSCalendarUnitEra: return &era_;
        case NSCalendarUnitYear: return &year_;
        case NSCalendarUnitMonth: return &month_;
        case NSCalendarUnitDay: return &day_;
        case NSCalendarUnitHour: return &hour_;
        case NSCalendarUnitMinute: return &minute_;
        case NSCalendarUnitSecond: return &second_;
        case NSCalendarUnitNanosecond: return &nanosecond_;
        case NSCalendarUnitWeekday: return &weekday_;
        case NSCalendarUnitWeekdayOrdinal: return &weekdayOrdinal_;
        case NSCalendarUnitQuarter: return &quarter_;
        case NSCalendarUnitWeekOfMonth: return &weekOfMonth_;
        case NSCalendarUnitWeekOfYear: return &weekOfYear_;
        case NSCalendarUnitYearForWeekOfYear: return &yearForWeekOfYear_;
        // The calendar and zone units and masks of several units end here: reads then answer
        // undefined and writes do nothing.
        default: return nullptr;
    }
}

int64_t NSDateComponents::valueForComponent(NSCalendarUnit unit) const {
    const int64_t* value = const_cast<NSDateComponents*>(this)->field(unit);
    return value ? *value : NSDateComponentUndefined;
}

void NSDateComponents::setValue_forComponent(int64_t value, NSCalendarUnit unit) {
    if (int64_t* f = field(unit)) *f = value;
}

std::optional<NSDate> NSDateComponents::date() const {
    if (!calendar_) return std::nullopt;
    if (!timeZone_ || timeZone_->isEqualToTimeZone(*calendar_->timeZone())) return calendar_->dateFromComponents(*this);
    // calendar_ is shared, so the other zone is set on a copy; setting it in place would change
    // the results of the calendar's other holders.
    auto calendar = calendar_->copy();
    calendar->setTimeZone(timeZone_);
    return calendar->dateFromComponents(*this);
}

// The calendar and the zone take no part, so equal fields in two different zones compare equal.
bool NSDateComponents::operator==(const NSDateComponents& other) const {
    return era_ == other.era_ && year_ == other.year_ && month_ == other.month_ && day_ == other.day_ &&
           hour_ == other.hour_ && minute_ == other.minute_ && second_ == other.second_ &&
           nanosecond_ == other.nanosecond_ && weekday_ == other.weekday_ &&
           weekdayOrdinal_ == other.weekdayOrdinal_ && quarter_ == other.quarter_ &&
           weekOfMonth_ == other.weekOfMonth_ && weekOfYear_ == other.weekOfYear_ &&
           yearForWeekOfYear_ == other.yearForWeekOfYear_ && leapMonth_ == other.leapMonth_;
}
