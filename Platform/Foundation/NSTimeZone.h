#pragma once

#include <unicode/uversion.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Foundation/NSDate.h"
#include "Foundation/NSObject.h"

U_NAMESPACE_BEGIN
class TimeZone;
U_NAMESPACE_END

// A time zone from the tz database ("America/New_York") or a fixed offset from GMT.
//
// The default time zone is a process setting: it starts as MB_TIME_ZONE, else the system time
// zone (TZ, else /etc/localtime or /etc/timezone, else GMT); tests and the program's options change
// it with setDefaultTimeZone. Zones are immutable and may be shared between threads.
class NSTimeZone : public NSObject {
public:
    // nullptr when no zone has that name. Accepts tz names, "GMT", "UTC" and "GMT+0100"-style
    // offsets, and the abbreviations that timeZoneWithAbbreviation knows.
    static std::shared_ptr<NSTimeZone> timeZoneWithName(std::string_view name);
    // "EST", "PDT", "CET"...: nullptr for an unknown abbreviation.
    static std::shared_ptr<NSTimeZone> timeZoneWithAbbreviation(std::string_view abbreviation);
    // Named "GMT" for 0, else "GMT+0530" / "GMT-0800"; nullptr beyond 18 hours.
    static std::shared_ptr<NSTimeZone> timeZoneForSecondsFromGMT(int64_t seconds);
    static std::shared_ptr<NSTimeZone> GMT();

    static std::shared_ptr<NSTimeZone> systemTimeZone();
    // Forgets the cached system time zone so that the next call reads the environment again.
    static void resetSystemTimeZone();
    static std::shared_ptr<NSTimeZone> defaultTimeZone();
    // nullptr restores the value from the environment.
    static void setDefaultTimeZone(std::shared_ptr<NSTimeZone> zone);
    // The default time zone as it is when asked (this stand-in has no separate local proxy).
    static std::shared_ptr<NSTimeZone> localTimeZone() { return defaultTimeZone(); }

    const std::string& name() const { return name_; }
    int64_t secondsFromGMT() const { return secondsFromGMTForDate(NSDate::date()); }
    int64_t secondsFromGMTForDate(NSDate date) const;
    // The short name at that date in US English, as the platform gives it ("EST", "EDT", "GMT+1").
    std::string abbreviation() const { return abbreviationForDate(NSDate::date()); }
    std::string abbreviationForDate(NSDate date) const;
    bool isDaylightSavingTime() const { return isDaylightSavingTimeForDate(NSDate::date()); }
    bool isDaylightSavingTimeForDate(NSDate date) const;
    NSTimeInterval daylightSavingTimeOffsetForDate(NSDate date) const;
    std::optional<NSDate> nextDaylightSavingTimeTransitionAfterDate(NSDate date) const;

    bool isEqualToTimeZone(const NSTimeZone& other) const;
    bool isEqual(const Value& other) const override;
    size_t hash() const override;
    std::string description() const override;

    // ICU's zone, for the date classes of this layer.
    const icu::TimeZone& icuTimeZone() const { return *zone_; }

    NSTimeZone(std::string name, std::unique_ptr<icu::TimeZone> zone);
    ~NSTimeZone() override;

private:
    std::string name_;
    std::unique_ptr<icu::TimeZone> zone_;
};
