#pragma once

#include <ctime>
#include <string>

#include "Foundation/NSDate.h"
#include "Foundation/NSLocale.h"
#include "Foundation/NSTimeZone.h"

namespace date_tests {

// A moment given by its UTC fields, computed without the classes under test.
inline NSDate utc(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
    std::tm fields{};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    return NSDate::dateWithTimeIntervalSince1970(static_cast<double>(timegm(&fields)));
}

inline std::shared_ptr<NSTimeZone> zone(const char* name) { return NSTimeZone::timeZoneWithName(name); }
inline std::shared_ptr<NSLocale> locale(const char* identifier) {
    return NSLocale::localeWithLocaleIdentifier(identifier);
}

// Puts the process settings back after each test: clock, default zone, current locale.
struct SettingsGuard {
    ~SettingsGuard() {
        NSDate::setClock(nullptr);
        NSTimeZone::setDefaultTimeZone(nullptr);
        NSTimeZone::resetSystemTimeZone();
        NSLocale::setCurrentLocaleIdentifier("");
        NSLocale::setPreferredLanguages({});
    }
};

inline void setNow(NSDate now) {
    NSDate::setClock([now] { return now.timeIntervalSinceReferenceDate(); });
}

}  // namespace date_tests
