/*
 * Converts between absolute times and Gregorian fields in a chosen time zone, and keeps the viewed
 * zone, the week start and the locale's names for a calendar display. Zone state sits behind one
 * lock, and helpers whose names end in Locked expect the caller to hold it. Conversions turn a
 * null zone into the viewed one, then work on a calendar private to the thread. The settings file
 * is read afresh at each lookup, while the viewed zone and week start stay in memory until they
 * are determined again. Change notifications go out with the calendar lock released.
 */
#include "Utilities/Cal.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "Foundation/NSCalendar.h"
#include "Foundation/NSDateFormatter.h"
#include "Foundation/NSFileManager.h"
#include "Foundation/NSLocale.h"
#include "Foundation/NSNotificationCenter.h"
#include "Foundation/NSPathUtilities.h"
#include "Foundation/NSPropertyListSerialization.h"
#include "Foundation/NSString.h"
#include "Foundation/NSTimeZone.h"
#include "System/PerThread.h"

namespace {

// ---- State under the calendar lock --------------------------------------------------------------

std::mutex& calendarLock() {
    static std::mutex mutex;
    return mutex;
}
// Copied once.
std::shared_ptr<NSTimeZone>& systemZone() {
    // The heap object is never destroyed, so code that runs during process exit can still use it.
    // The two accessors below do the same.
    static auto& zone = *new std::shared_ptr<NSTimeZone>();
    return zone;
}
// From the first CalCopyTimeZone on.
std::shared_ptr<NSTimeZone>& viewedZone() {
    static auto& zone = *new std::shared_ptr<NSTimeZone>();
    return zone;
}
std::unordered_map<std::string, std::shared_ptr<NSTimeZone>>& zoneCache() {
    static auto& cache = *new std::unordered_map<std::string, std::shared_ptr<NSTimeZone>>();
    return cache;
}

// Takes no lock itself: the mutex is not recursive and the callers already own it.
std::shared_ptr<NSTimeZone> systemZoneLocked() {
    if (!systemZone()) systemZone() = NSTimeZone::defaultTimeZone();
    return systemZone();
}

std::shared_ptr<NSTimeZone> zoneNamedLocked(std::string_view name) {
    auto& cache = zoneCache();
    const std::string key(name);
    if (auto it = cache.find(key); it != cache.end()) return it->second;
    auto zone = NSTimeZone::timeZoneWithName(name);
    // Only zones that were found are kept, so an unknown name is looked up again each time and
    // does not grow the cache. The key is the name as asked for, so two names for one zone get two
    // entries.
    if (zone) cache.emplace(key, zone);
    return zone;
}

// A few settings: anything larger is no preferences file.
constexpr uint64_t kMaximumPreferencesLength = uint64_t{1} << 20;

Value readPreferences() {
    auto plist = NSPropertyListSerialization::propertyListWithContentsOfFile(CalPreferencesPath(), nullptr, nullptr,
                                                                             kMaximumPreferencesLength);
    // A file that gives no property list, or one whose top level is not a dictionary, reads as an
    // empty Value, which the lookups treat as having no settings.
    return plist && plist->isDictionary() ? *plist : Value();
}

std::shared_ptr<NSTimeZone> computeViewedZoneLocked() {
    const Value preferences = readPreferences();
    const Value& automatic = preferences[kCalViewedTimeZoneAutomaticKey];
    if (automatic.isNumber() && automatic.boolValue()) return systemZoneLocked();
    // A stored name that matches no zone falls through to the system zone instead of leaving the
    // viewed zone null.
    if (const auto name = preferences[kCalViewedTimeZoneKey].asString()) {
        if (auto zone = zoneNamedLocked(*name)) return zone;
    }
    return systemZoneLocked();
}

// The settings changed: read them again, and tell observers when the viewed zone moved.
void timeZonePreferenceChanged() {
    std::shared_ptr<NSTimeZone> changed;
    {
        std::lock_guard lock(calendarLock());
        // Without a viewed zone there is nothing to compare with, and the first CalCopyTimeZone
        // will read the settings itself.
        if (!viewedZone()) return;
        auto zone = computeViewedZoneLocked();
        // Setting changed also serves as the signal to post once the lock is gone. A notification
        // that leads to an equal zone posts nothing.
        if (!zone->isEqualToTimeZone(*viewedZone())) viewedZone() = changed = zone;
    }
    // Posted without the lock, so observers may call back into the family.
    if (changed) {
        NSNotificationCenter::defaultCenter()->postNotificationName_object_userInfo(
            kCalTimeZoneChangedNotification, nullptr, Value::dictionary({{"ViewedTimeZone", Value(changed)}}));
    }
}

// ---- Calendars per zone -------------------------------------------------------------------------

// Gregorian arithmetic in a zone; one calendar per zone and thread, so no call waits for another.
NSCalendar& gregorianIn(const std::shared_ptr<NSTimeZone>& zone) {
    MB_PER_THREAD(thread_local std::unordered_map<std::string, std::shared_ptr<NSCalendar>> calendars;)
    auto& calendar = calendars[zone->name()];
    // The name alone does not settle which zone is meant, since nameless zones share the empty
    // key, so a calendar whose zone differs is replaced. The reference returned belongs to the
    // calling thread and must not be handed to another.
    if (!calendar || !calendar->timeZone()->isEqualToTimeZone(*zone)) {
        calendar = NSCalendar::calendarWithIdentifier(NSCalendarIdentifierGregorian);
        calendar->setTimeZone(zone);
    }
    return *calendar;
}

// May take the calendar lock for a null zone, so it must not be called with that lock held.
std::shared_ptr<NSTimeZone> orViewed(const std::shared_ptr<NSTimeZone>& zone) { return zone ? zone : CalCopyTimeZone(); }

// ---- Week start, formatter, today ---------------------------------------------------------------

std::atomic<int> weekStart{1};

// The locale's names, read once when the shared formatter is first needed (and the week start with them).
struct Names {
    // Weekday lists begin with Sunday and months with January, so callers index from zero.
    std::vector<std::string> shortWeekdays, standaloneWeekdays, months;
};

const Names& names() {
    static const auto& shared = *new Names([] {
        NSDateFormatter formatter;
        formatter.setLocale(NSLocale::currentLocale());
        (void)formatter.stringFromDate(NSDate::date());
        return Names{formatter.shortWeekdaySymbols(), formatter.standaloneWeekdaySymbols(), formatter.monthSymbols()};
    }());
    // Once, outside the initializer above: observers of the change may call back into these functions.
    static std::atomic<bool> determined{false};
    // The flag flips before the call, so an observer that comes back here during the notification
    // does not start a second determination.
    if (!determined.exchange(true)) CalDetermineWeekStart();
    return shared;
}

std::optional<std::string> element(const std::vector<std::string>& list, int index) {
    if (index < 0 || static_cast<size_t>(index) >= list.size()) return std::nullopt;
    return list[static_cast<size_t>(index)];
}

}  // namespace

// ---- Settings file ------------------------------------------------------------------------------

std::string CalPreferencesPath() {
    return NSString::stringByAppendingPathComponent(NSApplicationDirectories::preferences(),
                                                    std::string(kCalPreferencesDomain) + ".plist");
}

Value CalCopyPreference(std::string_view key) { return readPreferences()[key]; }

// Only the file changes here. For the new value to take effect, the caller posts the time-zone
// preference notification, or calls CalDetermineWeekStart for the week start.
bool CalSetPreference(std::string_view key, const Value& value) {
    static std::mutex writing;  // one read-modify-write at a time within the process
    std::lock_guard lock(writing);
    // Read again under the lock, so that settings other than this key are written back as they
    // stand in the file.
    Value preferences = readPreferences();
    if (!preferences.isDictionary()) preferences = Value(Value::Dictionary());
    if (value.isNull()) preferences.mutableDictionary().erase(key);
    else preferences.set(std::string(key), value);
    const std::string path = CalPreferencesPath();
    // The result is ignored, because a folder that could not be made shows up as a failed write
    // below.
    NSFileManager::defaultManager()->createDirectoryAtPath_withIntermediateDirectories_attributes_error(
        NSString::stringByDeletingLastPathComponent(path), true, Value());
    return NSPropertyListSerialization::writePropertyList_toFile_format_error(preferences, path);
}

// ---- Time zones -----------------------------------------------------------------------------------

std::shared_ptr<NSTimeZone> CalCopySystemTimeZone() {
    std::lock_guard lock(calendarLock());
    return systemZoneLocked();
}

std::shared_ptr<NSTimeZone> CalCopyTimeZone() {
    std::lock_guard lock(calendarLock());
    if (viewedZone()) return viewedZone();
    static std::once_flag observing;
    // Registered before the first read of the settings. A change announced by another thread
    // meanwhile waits for the lock, then finds a viewed zone and computes it again.
    std::call_once(observing, [] {
        // Only the address matters: it identifies the observer and stays valid for the whole
        // process.
        static const char observer = 0;
        NSNotificationCenter::defaultCenter()->addObserver_selector_name_object(
            &observer, [](const NSNotification&) { timeZonePreferenceChanged(); },
            kCalTimeZonePreferenceChangedNotification, nullptr);
    });
    viewedZone() = computeViewedZoneLocked();
    return viewedZone();
}

std::shared_ptr<NSTimeZone> CalTimeZoneCopyCFTimeZone(std::string_view name) {
    std::lock_guard lock(calendarLock());
    return zoneNamedLocked(name);
}

CalTimeZone CalCFTimeZoneCopyCalTimeZone(const std::shared_ptr<NSTimeZone>& zone, CFAbsoluteTime at) {
    if (!zone) return kCalFloatingTimeZone;
    if (!zone->name().empty()) return zone->name();
    // The time is needed only here, since an abbreviation can differ between standard and daylight
    // time.
    return zone->abbreviationForDate(NSDate(at));
}

// The absolute time stays. An empty name is not the floating name, so the time then counts as
// fixed.
void CalDateTimeRelease(CalDateTime& dateTime) { dateTime.timeZone.clear(); }

void CalDateTimeSetTimeZone(CalDateTime& dateTime, CalTimeZone name) {
    if (dateTime.timeZone != name) dateTime.timeZone = std::move(name);
}

CFAbsoluteTime CalDateTimeGetAbsoluteTime(CFAbsoluteTime time, std::string_view calendarZone,
                                          const std::shared_ptr<NSTimeZone>& zone) {
    if (calendarZone != kCalFloatingTimeZone) return time;
    // The fields are read in GMT and then taken as wall-clock time in the target. A floating 09:00
    // shown in Paris in winter becomes 08:00 GMT, 3600 seconds earlier than the stored value.
    const auto gmt = CalTimeZoneCopyCFTimeZone("GMT");
    const auto target = orViewed(zone);
    if (target->isEqualToTimeZone(*gmt)) return time;
    return CalGregorianDateGetAbsoluteTime(CalAbsoluteTimeGetGregorianDate(time, gmt), target);
}

CFGregorianDate CalDateTimeGetGregorianDate(CFAbsoluteTime time, std::string_view calendarZone,
                                            const std::shared_ptr<NSTimeZone>& zone) {
    // The same zone goes to both steps, so a floating time shows its own wall clock whatever the
    // zone, apart from hours skipped by a daylight change.
    return CalAbsoluteTimeGetGregorianDate(CalDateTimeGetAbsoluteTime(time, calendarZone, zone), zone);
}

// ---- Gregorian dates ----------------------------------------------------------------------------

CFGregorianDate CalAbsoluteTimeGetGregorianDate(CFAbsoluteTime time, const std::shared_ptr<NSTimeZone>& zone) {
    if (!std::isfinite(time)) time = 0;
    // Rounding down, not towards zero, keeps the fraction from 0 up to 1 for times before 2001.
    // For -0.25 the whole part is -1 and the fraction 0.75, which gives 23:59:59.75 in GMT on the
    // last day of 2000.
    const double whole = std::floor(time);
    const NSDateComponents c = gregorianIn(orViewed(zone)).components_fromDate(
        NSCalendarUnitYear | NSCalendarUnitMonth | NSCalendarUnitDay | NSCalendarUnitHour | NSCalendarUnitMinute |
            NSCalendarUnitSecond,
        NSDate(whole));
    CFGregorianDate date;
    date.year = static_cast<int32_t>(c.year());
    date.month = static_cast<int8_t>(c.month());
    date.day = static_cast<int8_t>(c.day());
    date.hour = static_cast<int8_t>(c.hour());
    date.minute = static_cast<int8_t>(c.minute());
    date.second = static_cast<double>(c.second()) + (time - whole);
    return date;
}

CalDateTime CalGregorianDateCopyDateTime(CFGregorianDate date, const std::shared_ptr<NSTimeZone>& zone) {
    // Resolved once, so the time and the zone name agree even if the viewed zone changes between
    // the two calls.
    const auto target = orViewed(zone);
    const CFAbsoluteTime time = CalGregorianDateGetAbsoluteTime(date, target);
    return CalDateTime{time, CalCFTimeZoneCopyCalTimeZone(target, time)};
}

CFAbsoluteTime CalGregorianDateGetAbsoluteTime(CFGregorianDate date, const std::shared_ptr<NSTimeZone>& zone) {
    const double second = std::isfinite(date.second) ? date.second : 0;
    const double whole = std::floor(second);
    NSDateComponents c;
    c.setYear(date.year);
    c.setMonth(date.month);
    c.setDay(date.day);
    c.setHour(date.hour);
    c.setMinute(date.minute);
    // The clamp keeps the cast to an integer defined for huge values. The fraction is left out of
    // the components and added to the result below.
    c.setSecond(static_cast<int64_t>(std::clamp(whole, -1e9, 1e9)));
    const auto at = gregorianIn(orViewed(zone)).dateFromComponents(c);
    // Fields for which the calendar finds no date give 0, the reference date itself.
    return at ? at->timeIntervalSinceReferenceDate() + (second - whole) : 0;
}

int CalAbsoluteTimeGetDayOfWeek(CFAbsoluteTime time, const std::shared_ptr<NSTimeZone>& zone) {
    if (!std::isfinite(time)) time = 0;
    const int64_t weekday = gregorianIn(orViewed(zone)).component_fromDate(NSCalendarUnitWeekday, NSDate(time));
    return static_cast<int>((weekday + 6) % 7);  // 1 = Sunday .. 7 = Saturday becomes 0 .. 6
}

int CalGregorianDateGetDayOfWeek(CFGregorianDate date, const std::shared_ptr<NSTimeZone>& zone) {
    // One resolved zone serves both conversions; a change of the viewed zone in between could
    // otherwise shift the weekday.
    const auto target = orViewed(zone);
    return CalAbsoluteTimeGetDayOfWeek(CalGregorianDateGetAbsoluteTime(date, target), target);
}

bool CalGregorianDateEqualToGregorianDate(const CFGregorianDate& a, const CFGregorianDate& b) {
    // Compares the fields exactly as stored, fractions of a second included. One moment written in
    // two different zones is therefore unequal.
    return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour && a.minute == b.minute &&
           a.second == b.second;
}

CFGregorianDate CalGregorianDateGetGregorianDateForDay(CFGregorianDate date) {
    date.hour = 0;
    date.minute = 0;
    date.second = 0;
    return date;
}

CFGregorianDate CalGregorianDateGetGregorianDateForMonth(CFGregorianDate date) {
    // Clears the time of day as well, so 17 March 14:30 becomes 1 March 00:00.
    date = CalGregorianDateGetGregorianDateForDay(date);
    date.day = 1;
    return date;
}

int CalGregorianDateGetDaysInMonth(CFGregorianDate date) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Tested before the table is indexed with month - 1.
    if (date.month < 1 || date.month > 12) return 0;
    const int64_t y = date.year;
    // 2000 divides by 400 and is a leap year; 1900 divides by 100 but not by 400, so its February
    // has 28 days.
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return date.month == 2 && leap ? 29 : days[date.month - 1];
}

// ---- Week start, today, names -----------------------------------------------------------------------

std::shared_ptr<NSCalendar> CalCalendar() {
    // Every caller gets the same object, so a change made to it is seen by all of them. Date
    // conversions use the calendars per zone instead.
    static const auto* calendar = new std::shared_ptr<NSCalendar>([] {
        auto c = NSCalendar::calendarWithIdentifier(NSCalendarIdentifierGregorian);
        c->setLocale(NSLocale::currentLocale());
        return c;
    }());
    return *calendar;
}

void CalDetermineWeekStart() {
    // Zero means undecided. The text must be exactly one digit from 1 to 7, so "0" or "10" leaves
    // it at zero and the locale decides.
    int start = 0;
    const Value preference = CalCopyPreference(kCalWeekStartKey);
    if (const auto text = preference.asString()) {
        if (text->size() == 1 && (*text)[0] >= '1' && (*text)[0] <= '7') start = (*text)[0] - '0';
    }
    if (start == 0) {
        const int64_t first = CalCalendar()->firstWeekday();
        start = first >= 1 && first <= 7 ? static_cast<int>(first) : 1;
    }
    // The exchange returns the old value, so a change is posted once even when threads race here.
    // The initial value is 1, so a first determination that finds Monday (2) also posts.
    if (weekStart.exchange(start) != start) {
        NSNotificationCenter::defaultCenter()->postNotificationName_object(CalWeekStartChangedNotification, nullptr);
    }
}

int CalWeekStartForDisplay() {
    // Called for its side effect: the first use determines the week start, which is read below.
    names();
    return weekStart.load() - 1;
}

CFGregorianDate CalWeekStartDateForDate(CFGregorianDate date, const std::shared_ptr<NSTimeZone>& zone) {
    names();
    const auto target = orViewed(zone);
    const int w = CalGregorianDateGetDayOfWeek(date, target), s = weekStart.load();
    // The offset runs from -6 to 0, never forward. With weeks starting on Monday (s = 2),
    // Wednesday (w = 3) gives 1 - 3 = -2, while Sunday (w = 0) lies before the start and gives 1 -
    // 0 - 7 = -6.
    const int delta = w < s - 1 ? s - 1 - w - 7 : s - 1 - w;
    if (delta == 0) return date;
    NSCalendar& calendar = gregorianIn(target);
    const NSDate at(CalGregorianDateGetAbsoluteTime(date, target));
    // Moves by calendar days, not by multiples of 86400 seconds, so the time of day survives a
    // daylight saving change within the week. If the calendar gives no date, the input comes back
    // unchanged.
    const auto moved = calendar.dateByAddingUnit_value_toDate_options(NSCalendarUnitDay, delta, at);
    return moved ? CalAbsoluteTimeGetGregorianDate(moved->timeIntervalSinceReferenceDate(), target) : date;
}

CFGregorianDate CalToday() {
    static const CFGregorianDate today = CalGregorianDateGetGregorianDateForDay(
        CalAbsoluteTimeGetGregorianDate(NSDate::date().timeIntervalSinceReferenceDate(), CalCopySystemTimeZone()));
    return today;
}

std::optional<std::string> CalStringAbbreviationForDayOfWeekNotStandalone(int weekday) {
    return element(names().shortWeekdays, weekday);
}

std::optional<std::string> CalStringForDayOfWeek(int weekday) { return element(names().standaloneWeekdays, weekday); }

// Months count from 1 and the list from 0: month 12 reads index 11, and month 0 becomes -1, which
// element answers with nullopt.
std::optional<std::string> CalStringForMonthNotStandalone(int month) { return element(names().months, month - 1); }

std::string CalStringForDate(CFGregorianDate date, bool abbreviated) {
    // Two formatters for the process, made once with the current locale; one user at a time.
    struct Formatters {
        std::mutex mutex;
        std::shared_ptr<NSDateFormatter> withYear, monthDay;
    };
    static auto& formatters = *new Formatters([] {
        auto make = [](const char* dateTemplate) {
            auto formatter = std::make_shared<NSDateFormatter>();
            formatter->setLocale(NSLocale::currentLocale());
            // The template only names the fields; the locale decides their order and punctuation.
            std::string format =
                NSDateFormatter::dateFormatFromTemplate_options_locale(dateTemplate, 0, NSLocale::currentLocale());
            // Commas leave the pattern, not the finished text, so "MMM d, y" becomes "MMM d y"
            // once for every later call.
            format = NSString::stringByReplacingOccurrencesOfString(format, ",", "");
            formatter->setDateFormat(std::move(format));
            return formatter;
        };
        return Formatters{{}, make("yMMMd"), make("MMMd")};
    }());
    // Fetched before the formatter lock is taken, so this function never holds the calendar lock
    // and the formatter lock together.
    const auto zone = CalCopySystemTimeZone();
    const NSDate at(CalGregorianDateGetAbsoluteTime(date, zone));
    std::lock_guard lock(formatters.mutex);
    NSDateFormatter& formatter = abbreviated ? *formatters.withYear : *formatters.monthDay;
    // Set under the lock, as the formatter is shared. Conversion and formatting use the same zone,
    // so the text shows the day that was passed in.
    formatter.setTimeZone(zone);
    return formatter.stringFromDate(at);
}
