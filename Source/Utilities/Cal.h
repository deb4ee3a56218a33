#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Foundation/Value.h"

class NSCalendar;
class NSTimeZone;

// The calendar functions behind the mini-month calendar view: the time zone calendars are shown in
// and its change notification, the first day of the week, today's date, day and month names and days
// in a month, on Gregorian date records and time zones.
//
// Weekday numbers are 0 = Sunday .. 6 = Saturday unless a function says otherwise.
//
// The calendar settings are a small preferences file of their own, "com.kestrum.diverodev.plist" in
// the application's preferences folder, with the keys "ViewedTimeZoneAutomatic" (boolean),
// "ViewedTimeZone" (a time-zone name) and "WeekStart" (a string holding 1..7, 1 = Sunday). Whoever
// changes the time-zone settings posts kCalTimeZonePreferenceChangedNotification on the default
// notification centre; the family then reads them again and, when the viewed zone changes, posts
// kCalTimeZoneChangedNotification.

using CFAbsoluteTime = double;  // seconds since 2001-01-01 00:00:00 GMT

// A date in some time zone: the fields of the platform's Gregorian date record.
struct CFGregorianDate {
    int32_t year = 2001;
    int8_t month = 1;   // 1..12
    int8_t day = 1;     // 1..31
    int8_t hour = 0;
    int8_t minute = 0;
    double second = 0;
};

// A calendar time-zone name: a zone's name ("Europe/Paris"), its abbreviation for a zone without a
// name, or kCalFloatingTimeZone for a floating time (wall-clock time stored in GMT, read in whatever
// zone it is shown in).
using CalTimeZone = std::string;
inline constexpr char kCalFloatingTimeZone[] = "_float";

struct CalDateTime {
    CFAbsoluteTime absoluteTime = 0;
    CalTimeZone timeZone;
};

inline constexpr char kCalPreferencesDomain[] = "com.kestrum.diverodev";
inline constexpr char kCalViewedTimeZoneAutomaticKey[] = "ViewedTimeZoneAutomatic";
inline constexpr char kCalViewedTimeZoneKey[] = "ViewedTimeZone";
inline constexpr char kCalWeekStartKey[] = "WeekStart";
// Posted by whoever changes the time-zone settings, on the default centre.
inline constexpr char kCalTimeZonePreferenceChangedNotification[] = "com.kestrum.diverodev.timezonechanged";
// Posted on the default centre with user info {"ViewedTimeZone": the new NSTimeZone}.
inline constexpr char kCalTimeZoneChangedNotification[] = "CalTimeZoneChangedNotification";
// Posted on the default centre, without object, when the week start changes.
inline constexpr char CalWeekStartChangedNotification[] = "CalWeekStartChangedNotification";

// ---- Settings file ------------------------------------------------------------------------------

// The path of the calendar settings file.
std::string CalPreferencesPath();
// A setting; null when it or the file is missing.
Value CalCopyPreference(std::string_view key);
// Writes one setting (null removes it); false when the file cannot be written.
bool CalSetPreference(std::string_view key, const Value& value);

// ---- Time zones -----------------------------------------------------------------------------------

// The default time zone as it was at the first call, kept for the process.
std::shared_ptr<NSTimeZone> CalCopySystemTimeZone();
// The zone calendars are shown in: the system zone when "ViewedTimeZoneAutomatic" is YES, else the
// zone named by "ViewedTimeZone", else the system zone. Fixed at the first call; follows
// kCalTimeZonePreferenceChangedNotification afterwards.
std::shared_ptr<NSTimeZone> CalCopyTimeZone();
// The zone of that name (abbreviations accepted), from a cache; nullptr when no zone has the name.
std::shared_ptr<NSTimeZone> CalTimeZoneCopyCFTimeZone(std::string_view name);
// kCalFloatingTimeZone for nullptr, else the zone's name (or its abbreviation at that time).
CalTimeZone CalCFTimeZoneCopyCalTimeZone(const std::shared_ptr<NSTimeZone>& zone, CFAbsoluteTime at);

void CalDateTimeRelease(CalDateTime& dateTime);
void CalDateTimeSetTimeZone(CalDateTime& dateTime, CalTimeZone name);

// The time unchanged unless the name is kCalFloatingTimeZone; a floating time's GMT wall clock read in
// the zone (the viewed zone for nullptr).
CFAbsoluteTime CalDateTimeGetAbsoluteTime(CFAbsoluteTime time, std::string_view calendarZone,
                                          const std::shared_ptr<NSTimeZone>& zone);
CFGregorianDate CalDateTimeGetGregorianDate(CFAbsoluteTime time, std::string_view calendarZone,
                                            const std::shared_ptr<NSTimeZone>& zone);

// ---- Gregorian dates (zone nullptr: the viewed zone) ----------------------------------------------

CFGregorianDate CalAbsoluteTimeGetGregorianDate(CFAbsoluteTime time, const std::shared_ptr<NSTimeZone>& zone);
CalDateTime CalGregorianDateCopyDateTime(CFGregorianDate date, const std::shared_ptr<NSTimeZone>& zone);
CFAbsoluteTime CalGregorianDateGetAbsoluteTime(CFGregorianDate date, const std::shared_ptr<NSTimeZone>& zone);
int CalAbsoluteTimeGetDayOfWeek(CFAbsoluteTime time, const std::shared_ptr<NSTimeZone>& zone);
int CalGregorianDateGetDayOfWeek(CFGregorianDate date, const std::shared_ptr<NSTimeZone>& zone);
bool CalGregorianDateEqualToGregorianDate(const CFGregorianDate& a, const CFGregorianDate& b);
CFGregorianDate CalGregorianDateGetGregorianDateForDay(CFGregorianDate date);
CFGregorianDate CalGregorianDateGetGregorianDateForMonth(CFGregorianDate date);
// 28..31 (Gregorian leap years); 0 for a month outside 1..12.
int CalGregorianDateGetDaysInMonth(CFGregorianDate date);

// ---- Week start, today, names -----------------------------------------------------------------------

// The process's Gregorian calendar with the current locale (made once).
std::shared_ptr<NSCalendar> CalCalendar();
// Reads the week start again: "WeekStart" when it is a string holding 1..7, else the locale's first
// weekday; posts CalWeekStartChangedNotification when it changed.
void CalDetermineWeekStart();
// 1 (Sunday).
inline int CalWeekStart() { return 1; }
// The week start as a weekday 0..6.
int CalWeekStartForDisplay();
// The first day of the date's week, same time of day.
CFGregorianDate CalWeekStartDateForDate(CFGregorianDate date, const std::shared_ptr<NSTimeZone>& zone);
// Today at 00:00:00 in the system zone, as it was at the first call.
CFGregorianDate CalToday();

// Names in the current locale (as it was when first needed); nullopt out of range.
std::optional<std::string> CalStringAbbreviationForDayOfWeekNotStandalone(int weekday);
std::optional<std::string> CalStringForDayOfWeek(int weekday);
std::optional<std::string> CalStringForMonthNotStandalone(int month);
// The date in the system zone: with abbreviated, the locale's abbreviated date without commas
// ("Dec 12 2026"), otherwise its abbreviated month and day ("Dec 12").
std::string CalStringForDate(CFGregorianDate date, bool abbreviated);
