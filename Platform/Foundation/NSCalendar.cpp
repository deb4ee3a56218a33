/*
 * Turns moments into calendar fields and back, and does date arithmetic, on one ICU calendar held
 * by each object. That calendar is working storage: an operation takes the lock, loads a date with
 * calendarAt() or wipes the fields with clear(), then reads or moves it, so const methods change
 * it too. Methods call one another while holding the lock, so mutex_ has to let the same thread
 * lock it again. The helpers rebuild(), firstDay(), calendarAt() and midnight() take no lock
 * themselves. Days and larger units go through ICU, which follows the zone's clock changes, while
 * elapsed hours and smaller are plain seconds.
 */
#include "Foundation/NSCalendar.h"

#include <unicode/calendar.h>
#include <unicode/timezone.h>

#include <array>
#include <cmath>
#include <limits>

#include "Foundation/ICUSupport.h"
#include "Foundation/NSLocale.h"
#include "Foundation/NSTimeZone.h"

using icu_support::fromUDate;
using icu_support::toUDate;

namespace {

// ICU takes field values and amounts as int32_t. Callers test with this before casting, since the
// cast alone would quietly turn an oversized number into a different one.
bool fitsInt32(int64_t v) {
    return v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max();
}

// A component that was not set holds a marker value, not zero, so it has to be tested before any
// arithmetic is done on it.
bool defined(int64_t v) { return v != NSDateComponentUndefined; }

// Reads one field of the date loaded in the calendar, in ICU's own numbering (months count from
// 0). A failed read answers 0.
int32_t get(const icu::Calendar& calendar, UCalendarDateFields field) {
    UErrorCode status = U_ZERO_ERROR;
    const int32_t value = calendar.get(field, status);
    return U_SUCCESS(status) ? value : 0;
}

// ICU works in whole milliseconds; the part below a millisecond rides along unchanged.
struct SplitTime {
    // Whole milliseconds, rounded down.
    UDate millis;
    // The rest, from 0 up to but not including 1.
    double subMillis;
};
// Rounds down rather than toward zero, so the remainder stays non-negative for times before ICU's
// epoch: -1.25 ms splits into -2 and 0.75.
SplitTime split(NSDate date) {
    const double ms = toUDate(date);
    const double whole = std::floor(ms);
    return {whole, ms - whole};
}

// Largest unit first. components_fromDate_toDate_options() relies on this order, because each
// difference it takes moves the calendar forward and leaves only the rest for the smaller units.
constexpr std::array<std::pair<NSCalendarUnit, UCalendarDateFields>, 4> kCalendarSteps = {{
    {NSCalendarUnitYear, UCAL_YEAR},
    {NSCalendarUnitMonth, UCAL_MONTH},
    {NSCalendarUnitWeekOfYear, UCAL_WEEK_OF_YEAR},
    {NSCalendarUnitDay, UCAL_DATE},
}};

}  // namespace

// Both pointers are dereferenced by rebuild(), so neither the locale nor the zone may be null.
NSCalendar::NSCalendar(std::string identifier, std::shared_ptr<NSLocale> locale, std::shared_ptr<NSTimeZone> zone)
    : identifier_(std::move(identifier)), locale_(std::move(locale)), zone_(std::move(zone)) {
    rebuild();
}

NSCalendar::~NSCalendar() = default;

// Makes a new ICU calendar from locale_ and zone_. Week settings made through the setters are not
// carried over. Once the object is shared, the caller must hold the lock, as setLocale() does.
void NSCalendar::rebuild() {
    const icu::Locale locale = icu_support::gregorianLocale(locale_->icuLocaleName());
    calendar_ = icu_support::makeCalendar(locale, zone_->icuTimeZone());
    // ISO 8601 fixes the week rules whatever the locale says: weeks start on Monday and week 1 has
    // at least four days in the new year. 1 January 2021 was a Friday, leaving three days in its
    // week, so it belongs to week 53 of 2020.
    if (identifier_ == NSCalendarIdentifierISO8601) {
        calendar_->setFirstDayOfWeek(UCAL_MONDAY);
        calendar_->setMinimalDaysInFirstWeek(4);
    }
}

// Builds a new object on each call, so a caller can change its week settings or zone without
// affecting other holders.
std::shared_ptr<NSCalendar> NSCalendar::currentCalendar() {
    return std::make_shared<NSCalendar>(NSCalendarIdentifierGregorian, NSLocale::currentLocale(),
                                        NSTimeZone::defaultTimeZone());
}

// Supports two identifiers, Gregorian and ISO 8601; another one answers nullptr, which the caller
// must check.
std::shared_ptr<NSCalendar> NSCalendar::calendarWithIdentifier(std::string_view identifier) {
    if (identifier != NSCalendarIdentifierGregorian && identifier != NSCalendarIdentifierISO8601) return nullptr;
    return std::make_shared<NSCalendar>(std::string(identifier), NSLocale::currentLocale(),
                                        NSTimeZone::defaultTimeZone());
}

// The constructor derives the week rules from the locale and identifier, so values changed through
// the setters are copied over separately.
std::shared_ptr<NSCalendar> NSCalendar::copy() const {
    std::lock_guard lock(mutex_);
    auto other = std::make_shared<NSCalendar>(identifier_, locale_, zone_);
    UErrorCode status = U_ZERO_ERROR;
    other->calendar_->setFirstDayOfWeek(calendar_->getFirstDayOfWeek(status));
    other->calendar_->setMinimalDaysInFirstWeek(calendar_->getMinimalDaysInFirstWeek());
    return other;
}

// Needs no lock: the methods here do not change identifier_ after construction.
std::string NSCalendar::calendarIdentifier() const { return identifier_; }

std::shared_ptr<NSTimeZone> NSCalendar::timeZone() const {
    std::lock_guard lock(mutex_);
    return zone_;
}

// Null selects the default zone. The zone is replaced on the existing ICU calendar, so the week
// settings survive, unlike in setLocale().
void NSCalendar::setTimeZone(std::shared_ptr<NSTimeZone> zone) {
    std::lock_guard lock(mutex_);
    zone_ = zone ? std::move(zone) : NSTimeZone::defaultTimeZone();
    calendar_->setTimeZone(zone_->icuTimeZone());
}

std::shared_ptr<NSLocale> NSCalendar::locale() const {
    std::lock_guard lock(mutex_);
    return locale_;
}

// Null selects the current locale. The calendar is rebuilt, so the first weekday and the minimum
// days in the first week return to the defaults for the new locale and identifier.
void NSCalendar::setLocale(std::shared_ptr<NSLocale> locale) {
    std::lock_guard lock(mutex_);
    locale_ = locale ? std::move(locale) : NSLocale::currentLocale();
    rebuild();
}

int64_t NSCalendar::firstWeekday() const {
    std::lock_guard lock(mutex_);
    UErrorCode status = U_ZERO_ERROR;
    return calendar_->getFirstDayOfWeek(status);
}

// Weekdays run from 1 for Sunday to 7 for Saturday, the numbering ICU uses, so the value is cast
// directly. A value outside that range is ignored and the old setting stays.
void NSCalendar::setFirstWeekday(int64_t weekday) {
    if (weekday < 1 || weekday > 7) return;
    std::lock_guard lock(mutex_);
    calendar_->setFirstDayOfWeek(static_cast<UCalendarDaysOfWeek>(weekday));
}

int64_t NSCalendar::minimumDaysInFirstWeek() const {
    std::lock_guard lock(mutex_);
    return calendar_->getMinimalDaysInFirstWeek();
}

// A count outside 1 to 7 is ignored. The check also keeps the narrowing to uint8_t exact.
void NSCalendar::setMinimumDaysInFirstWeek(int64_t days) {
    if (days < 1 || days > 7) return;
    std::lock_guard lock(mutex_);
    calendar_->setMinimalDaysInFirstWeek(static_cast<uint8_t>(days));
}

// Does what firstWeekday() does but without locking, for code that already holds the lock.
int32_t NSCalendar::firstDay() const {
    UErrorCode status = U_ZERO_ERROR;
    return calendar_->getFirstDayOfWeek(status);
}

// Loads a date into the shared calendar and returns that same object, not a copy. The reference is
// meaningful only while the lock is held and until the next calendarAt(), midnight() or add()
// changes the calendar. The part of the date below a millisecond is dropped; callers that need it
// take it from split().
icu::Calendar& NSCalendar::calendarAt(NSDate date) const {
    UErrorCode status = U_ZERO_ERROR;
    calendar_->setTime(split(date).millis, status);
    return *calendar_;
}

// Fills in just the requested units; the others stay undefined. The fields are read in the
// calendar's own zone.
NSDateComponents NSCalendar::components_fromDate(NSCalendarUnit units, NSDate date) const {
    std::lock_guard lock(mutex_);
    const icu::Calendar& c = calendarAt(date);
    NSDateComponents components;
    if (units & NSCalendarUnitEra) components.setEra(get(c, UCAL_ERA));
    if (units & NSCalendarUnitYear) components.setYear(get(c, UCAL_YEAR));
    // ICU counts months from 0, the components from 1.
    if (units & NSCalendarUnitMonth) components.setMonth(get(c, UCAL_MONTH) + 1);
    if (units & NSCalendarUnitDay) components.setDay(get(c, UCAL_DATE));
    if (units & NSCalendarUnitHour) components.setHour(get(c, UCAL_HOUR_OF_DAY));
    if (units & NSCalendarUnitMinute) components.setMinute(get(c, UCAL_MINUTE));
    if (units & NSCalendarUnitSecond) components.setSecond(get(c, UCAL_SECOND));
    // Taken from the date itself, as ICU keeps only milliseconds. Rounding down gives a positive
    // fraction before the reference date too: -0.25 s gives 0.75, so 750,000,000. The cap is for
    // fractions so close to 1 that they round to a full second, which the second field would not
    // reflect.
    if (units & NSCalendarUnitNanosecond) {
        const double seconds = date.timeIntervalSinceReferenceDate();
        const auto nanos = static_cast<int64_t>(std::llround((seconds - std::floor(seconds)) * 1e9));
        components.setNanosecond(std::min<int64_t>(nanos, 999'999'999));
    }
    if (units & NSCalendarUnitWeekday) components.setWeekday(get(c, UCAL_DAY_OF_WEEK));
    if (units & NSCalendarUnitWeekdayOrdinal) components.setWeekdayOrdinal(get(c, UCAL_DAY_OF_WEEK_IN_MONTH));
    // Whole-number division groups the months in threes: August is 7 in ICU, 7 / 3 is 2, so the
    // quarter is 3.
    if (units & NSCalendarUnitQuarter) components.setQuarter(get(c, UCAL_MONTH) / 3 + 1);
    if (units & NSCalendarUnitWeekOfMonth) components.setWeekOfMonth(get(c, UCAL_WEEK_OF_MONTH));
    if (units & NSCalendarUnitWeekOfYear) components.setWeekOfYear(get(c, UCAL_WEEK_OF_YEAR));
    if (units & NSCalendarUnitYearForWeekOfYear) components.setYearForWeekOfYear(get(c, UCAL_YEAR_WOY));
    if (units & NSCalendarUnitTimeZone) components.setTimeZone(zone_);
    // copy() locks again on this thread. It hands out a separate calendar, so the components do
    // not share this object's working state.
    if (units & NSCalendarUnitCalendar) components.setCalendar(copy());
    return components;
}

int64_t NSCalendar::component_fromDate(NSCalendarUnit unit, NSDate date) const {
    return components_fromDate(unit, date).valueForComponent(unit);
}

// Splits the span between two dates into the requested units, largest first. Each unit takes as
// many whole steps as fit and the smaller ones share the rest; a unit not asked for leaves its
// part to them, so 25 hours without days is 25 hours. When `to` is earlier the amounts are
// negative.
NSDateComponents NSCalendar::components_fromDate_toDate_options(NSCalendarUnit units, NSDate from, NSDate to,
                                                                NSCalendarOptions) const {
    std::lock_guard lock(mutex_);
    NSDateComponents result;
    icu::Calendar& c = calendarAt(from);
    const auto [toMillis, toSub] = split(to);
    const double fromSub = split(from).subMillis;
    UErrorCode status = U_ZERO_ERROR;
    if (units & NSCalendarUnitEra) result.setEra(0);
    for (const auto& [unit, field] : kCalendarSteps) {
        // Weeks of the month and weeks of the year are the same seven-day step, so one pass serves
        // both requests. Measuring twice would give 0 the second time, as the calendar has already
        // moved.
        const bool wanted = (units & unit) || (unit == NSCalendarUnitWeekOfYear && (units & NSCalendarUnitWeekOfMonth));
        if (!wanted) continue;
        // fieldDifference() also advances the calendar by the amount it returns. From 10 January
        // to 15 March at the same hour, the month step gives 2 and moves to 10 March, and the day
        // step then gives 5.
        const int32_t amount = c.fieldDifference(toMillis, field, status);
        if (units & unit) result.setValue_forComponent(amount, unit);
        if (unit == NSCalendarUnitWeekOfYear && (units & NSCalendarUnitWeekOfMonth)) result.setWeekOfMonth(amount);
        if (unit == NSCalendarUnitMonth && (units & NSCalendarUnitQuarter)) result.setQuarter(amount / 3);
    }
    if ((units & NSCalendarUnitQuarter) && !(units & NSCalendarUnitMonth)) result.setQuarter(0);
    // Hours and smaller have fixed lengths: plain arithmetic, free of ICU's 32-bit limits.
    const UDate reached = c.getTime(status);
    // What is left after the calendar steps, in seconds, with the parts below a millisecond that
    // ICU never saw added back.
    double remaining = ((toMillis - reached) + (toSub - fromSub)) / 1000.0;
    // Takes whole units off the remainder, cutting toward zero so that the sign is kept: -90 s
    // gives -1 minute and then -30 seconds. The calls below must run from large to small.
    const auto take = [&remaining](double unitSeconds) {
        const double amount = std::trunc(remaining / unitSeconds);
        remaining -= amount * unitSeconds;
        return static_cast<int64_t>(amount);
    };
    if (units & NSCalendarUnitHour) result.setHour(take(3600));
    if (units & NSCalendarUnitMinute) result.setMinute(take(60));
    if (units & NSCalendarUnitSecond) result.setSecond(take(1));
    if (units & NSCalendarUnitNanosecond) result.setNanosecond(std::llround(remaining * 1e9));
    return result;
}

// Builds a moment from the defined components, read in the calendar's zone. Answers nullopt when a
// value does not fit ICU's 32-bit fields or ICU cannot compute a time.
std::optional<NSDate> NSCalendar::dateFromComponents(const NSDateComponents& comps) const {
    std::lock_guard lock(mutex_);
    icu::Calendar& c = *calendar_;
    // Removes what the previous operation left behind. Without it, fields missing from the
    // components would keep values from an unrelated date; cleared time fields count as zero.
    c.clear();
    // ICU resolves competing fields by which was set last: set the broad ones first, the day last.
    bool ok = true;
    // Leaves undefined components unset so that ICU works from the others. The offset converts
    // numbering: month 3 is stored as 2. An oversized value is remembered in `ok` and rejected
    // once the fields have been gone through.
    const auto set = [&](UCalendarDateFields field, int64_t value, int32_t offset = 0) {
        if (!defined(value)) return;
        if (!fitsInt32(value + offset)) {
            ok = false;
            return;
        }
        c.set(field, static_cast<int32_t>(value + offset));
    };
    set(UCAL_ERA, comps.era());
    // With no year of either kind ICU would assume 1970; this makes the default year 1.
    if (!defined(comps.year()) && !defined(comps.yearForWeekOfYear())) c.set(UCAL_YEAR, 1);
    set(UCAL_YEAR, comps.year());
    set(UCAL_MONTH, comps.month(), -1);
    set(UCAL_YEAR_WOY, comps.yearForWeekOfYear());
    set(UCAL_WEEK_OF_YEAR, comps.weekOfYear());
    set(UCAL_WEEK_OF_MONTH, comps.weekOfMonth());
    set(UCAL_DAY_OF_WEEK_IN_MONTH, comps.weekdayOrdinal());
    set(UCAL_DAY_OF_WEEK, comps.weekday());
    set(UCAL_DATE, comps.day());
    set(UCAL_HOUR_OF_DAY, comps.hour());
    set(UCAL_MINUTE, comps.minute());
    set(UCAL_SECOND, comps.second());
    if (!ok) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    const UDate millis = c.getTime(status);
    if (U_FAILURE(status)) return std::nullopt;
    NSDate date = fromUDate(millis);
    // Added after the conversion because ICU's time has no room for anything finer than a
    // millisecond.
    if (defined(comps.nanosecond())) date = date.dateByAddingTimeInterval(comps.nanosecond() / 1e9);
    return date;
}

// Moves a date by the given components, which may be negative. Normally a step carries into larger
// fields; with NSCalendarWrapComponents each field turns over on its own. Answers nullopt when an
// amount exceeds 32 bits or ICU fails.
std::optional<NSDate> NSCalendar::dateByAddingComponents_toDate_options(const NSDateComponents& comps, NSDate date,
                                                                        NSCalendarOptions options) const {
    std::lock_guard lock(mutex_);
    icu::Calendar& c = calendarAt(date);
    const UDate start = split(date).millis;
    const bool wrap = options & NSCalendarWrapComponents;
    UErrorCode status = U_ZERO_ERROR;
    // Undefined and zero amounts change nothing. An oversized amount sets the shared status, which
    // makes the following ICU calls do nothing, so the single check after the steps catches it.
    const auto apply = [&](UCalendarDateFields field, int64_t amount) {
        if (!defined(amount) || amount == 0) return;
        if (!fitsInt32(amount)) {
            status = U_ILLEGAL_ARGUMENT_ERROR;
            return;
        }
        // roll() leaves larger fields alone: 31 December rolled by one month is 31 January of the
        // same year, while add() reaches January of the next.
        if (wrap)
            c.roll(field, static_cast<int32_t>(amount), status);
        else
            c.add(field, static_cast<int32_t>(amount), status);
    };
    // Largest unit first, as the platform does: 31 January + 1 month + 1 day is 1 March.
    apply(UCAL_YEAR, comps.year());
    // ICU has no quarter field, so quarters become months. The test for undefined comes first
    // because multiplying the marker by 3 would make it look like a real amount.
    if (defined(comps.quarter())) apply(UCAL_MONTH, comps.quarter() * 3);
    apply(UCAL_MONTH, comps.month());
    apply(UCAL_WEEK_OF_YEAR, comps.weekOfYear());
    apply(UCAL_WEEK_OF_MONTH, comps.weekOfMonth());
    apply(UCAL_DATE, comps.day());
    // Adding weekdays moves by that many days, on top of any day amount.
    apply(UCAL_DAY_OF_WEEK, comps.weekday());
    // Turning over hours, minutes and seconds needs the clock fields, so it happens in ICU.
    // Without wrapping they are added below as seconds instead, never both.
    if (wrap) {
        apply(UCAL_HOUR_OF_DAY, comps.hour());
        apply(UCAL_MINUTE, comps.minute());
        apply(UCAL_SECOND, comps.second());
    }
    if (U_FAILURE(status)) return std::nullopt;
    const UDate millis = c.getTime(status);
    if (U_FAILURE(status)) return std::nullopt;
    // Move the original by whole milliseconds, keeping whatever precision it had below them.
    double seconds = date.timeIntervalSinceReferenceDate() + (millis - start) / 1000.0;
    if (!wrap) {
        // Hours and smaller are elapsed time, whatever the wall clock does.
        if (defined(comps.hour())) seconds += static_cast<double>(comps.hour()) * 3600;
        if (defined(comps.minute())) seconds += static_cast<double>(comps.minute()) * 60;
        if (defined(comps.second())) seconds += static_cast<double>(comps.second());
    }
    // Added as seconds in both modes, so nanoseconds carry even when the other fields wrap.
    if (defined(comps.nanosecond())) seconds += static_cast<double>(comps.nanosecond()) / 1e9;
    return NSDate(seconds);
}

// Wraps a single amount in components and hands it to dateByAddingComponents_toDate_options().
std::optional<NSDate> NSCalendar::dateByAddingUnit_value_toDate_options(NSCalendarUnit unit, int64_t value, NSDate date,
                                                                        NSCalendarOptions options) const {
    NSDateComponents components;
    components.setValue_forComponent(value, unit);
    // Reading the value back detects a unit that cannot hold a number; it is refused rather than
    // returning the date unmoved.
    if (components.valueForComponent(unit) != value) return std::nullopt;
    return dateByAddingComponents_toDate_options(components, date, options);
}

// The start of a day in the calendar's zone. The year is ICU's extended year, which runs on
// through zero (0 is 1 BC) and so needs no era; the month counts from 0. It overwrites the shared
// calendar and leaves it at the result, which rangeOfUnit_forDate() builds on. The caller holds
// the lock.
std::optional<NSDate> NSCalendar::midnight(int32_t year, int32_t month, int32_t day) const {
    icu::Calendar& c = *calendar_;
    c.clear();
    c.set(UCAL_EXTENDED_YEAR, year);
    c.set(UCAL_MONTH, month);
    c.set(UCAL_DATE, day);
    UErrorCode status = U_ZERO_ERROR;
    const UDate millis = c.getTime(status);
    if (U_FAILURE(status)) return std::nullopt;
    return fromUDate(millis);
}

NSDate NSCalendar::startOfDayForDate(NSDate date) const {
    std::lock_guard lock(mutex_);
    const icu::Calendar& c = calendarAt(date);
    // The three fields are read before midnight() clears the calendar they come from. If ICU
    // fails, the date comes back unchanged.
    return midnight(get(c, UCAL_EXTENDED_YEAR), get(c, UCAL_MONTH), get(c, UCAL_DATE)).value_or(date);
}

// Keeps the day and replaces the time. The day is taken apart and put together again with no
// nanoseconds, so a fraction of a second is dropped. Holding the lock throughout keeps the zone
// the same for both halves.
std::optional<NSDate> NSCalendar::dateBySettingHour_minute_second_ofDate_options(int64_t hour, int64_t minute,
                                                                                 int64_t second, NSDate date,
                                                                                 NSCalendarOptions) const {
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59) return std::nullopt;
    std::lock_guard lock(mutex_);
    // The era goes along because the year is counted within it; without it a BC date would come
    // back as AD.
    NSDateComponents components = components_fromDate(NSCalendarUnitEra | NSCalendarUnitYear | NSCalendarUnitMonth |
                                                           NSCalendarUnitDay,
                                                       date);
    components.setHour(hour);
    components.setMinute(minute);
    components.setSecond(second);
    return dateFromComponents(components);
}

// Two dates share a day when their days start at the same moment in this calendar's zone, however
// many hours apart they are.
bool NSCalendar::isDate_inSameDayAsDate(NSDate a, NSDate b) const {
    return compareDate_toDate_toUnitGranularity(a, b, NSCalendarUnitDay) == std::strong_ordering::equal;
}

bool NSCalendar::isDateInToday(NSDate date) const { return isDate_inSameDayAsDate(date, NSDate::date()); }

// Steps back one calendar day rather than 24 hours, so days of 23 or 25 hours around a clock
// change are handled.
bool NSCalendar::isDateInYesterday(NSDate date) const {
    const auto yesterday = dateByAddingUnit_value_toDate_options(NSCalendarUnitDay, -1, NSDate::date());
    return yesterday && isDate_inSameDayAsDate(date, *yesterday);
}

bool NSCalendar::isDateInTomorrow(NSDate date) const {
    const auto tomorrow = dateByAddingUnit_value_toDate_options(NSCalendarUnitDay, 1, NSDate::date());
    return tomorrow && isDate_inSameDayAsDate(date, *tomorrow);
}

// ICU decides, using its weekend data for the locale and the calendar's zone. The time is passed
// in directly, so the calendar need not be loaded first.
bool NSCalendar::isDateInWeekend(NSDate date) const {
    std::lock_guard lock(mutex_);
    UErrorCode status = U_ZERO_ERROR;
    return calendar_->isWeekend(split(date).millis, status);
}

// The values the smaller unit can take within the larger one around the date, as first value and
// count. Pairs not listed answer nullopt.
std::optional<NSCalendar::UnitRange> NSCalendar::rangeOfUnit_inUnit_forDate(NSCalendarUnit smaller,
                                                                            NSCalendarUnit larger,
                                                                            NSDate date) const {
    std::lock_guard lock(mutex_);
    const icu::Calendar& c = calendarAt(date);
    UErrorCode status = U_ZERO_ERROR;
    // For limits that depend on the date: days in February 2023 run from 1 to 28, giving {1, 28}.
    const auto actual = [&](UCalendarDateFields field) -> UnitRange {
        const int32_t low = c.getActualMinimum(field, status);
        const int32_t high = c.getActualMaximum(field, status);
        return {low, high - low + 1};
    };
    const bool inWeek = larger == NSCalendarUnitWeekOfMonth || larger == NSCalendarUnitWeekOfYear;
    std::optional<UnitRange> range;
    // Months are converted from ICU's count from 0. For a month within its quarter, August is 7,
    // and 7 / 3 * 3 + 1 is 7, so the range is {7, 3}: July to September.
    if (smaller == NSCalendarUnitDay && larger == NSCalendarUnitMonth)
        range = actual(UCAL_DATE);
    else if (smaller == NSCalendarUnitDay && larger == NSCalendarUnitYear)
        range = actual(UCAL_DAY_OF_YEAR);
    else if (smaller == NSCalendarUnitMonth && larger == NSCalendarUnitYear)
        range = UnitRange{1, 12};
    else if (smaller == NSCalendarUnitMonth && larger == NSCalendarUnitQuarter)
        range = UnitRange{get(c, UCAL_MONTH) / 3 * 3 + 1, 3};
    else if (smaller == NSCalendarUnitQuarter && larger == NSCalendarUnitYear)
        range = UnitRange{1, 4};
    else if (smaller == NSCalendarUnitWeekday && inWeek)
        range = UnitRange{1, 7};
    else if (smaller == NSCalendarUnitWeekOfMonth && larger == NSCalendarUnitMonth)
        range = actual(UCAL_WEEK_OF_MONTH);
    else if (smaller == NSCalendarUnitWeekOfYear && larger == NSCalendarUnitYear)
        range = actual(UCAL_WEEK_OF_YEAR);
    else if (smaller == NSCalendarUnitHour && (larger == NSCalendarUnitDay || larger == NSCalendarUnitWeekday))
        range = UnitRange{0, 24};
    else if (smaller == NSCalendarUnitMinute && larger == NSCalendarUnitHour)
        range = UnitRange{0, 60};
    else if (smaller == NSCalendarUnitSecond && larger == NSCalendarUnitMinute)
        range = UnitRange{0, 60};
    else if (smaller == NSCalendarUnitNanosecond && larger == NSCalendarUnitSecond)
        range = UnitRange{0, 1'000'000'000};
    if (U_FAILURE(status)) return std::nullopt;
    return range;
}

// The start and length in seconds of the unit containing the date. Larger units are found by
// moving to their first day, taking its midnight and stepping once; the length is measured between
// the two moments, so a day with a clock change is not 86,400 seconds.
std::optional<NSCalendar::Interval> NSCalendar::rangeOfUnit_forDate(NSCalendarUnit unit, NSDate date) const {
    std::lock_guard lock(mutex_);
    const icu::Calendar& c = calendarAt(date);
    int32_t year = get(c, UCAL_EXTENDED_YEAR), month = get(c, UCAL_MONTH), day = get(c, UCAL_DATE);
    UCalendarDateFields step = UCAL_DATE;
    int32_t amount = 1;
    switch (unit) {
        case NSCalendarUnitYear: month = 0, day = 1, step = UCAL_YEAR; break;
        // Rounds down to the quarter's first month: August is 7, 7 / 3 * 3 is 6, which is July.
        case NSCalendarUnitQuarter: month = month / 3 * 3, day = 1, step = UCAL_MONTH, amount = 3; break;
        case NSCalendarUnitMonth: day = 1, step = UCAL_MONTH; break;
        case NSCalendarUnitWeekOfYear:
        case NSCalendarUnitWeekOfMonth: {
            // Days since the week began. With Monday (2) first, Wednesday (4) gives 2 and Sunday
            // (1) gives (1 - 2 + 7) % 7 = 6; adding 7 keeps the remainder from being negative.
            const int32_t back = (get(c, UCAL_DAY_OF_WEEK) - firstDay() + 7) % 7;
            UErrorCode status = U_ZERO_ERROR;
            // ICU steps back across month and year boundaries, so year, month and day are read
            // again afterwards.
            calendar_->add(UCAL_DATE, -back, status);
            year = get(*calendar_, UCAL_EXTENDED_YEAR), month = get(*calendar_, UCAL_MONTH),
            day = get(*calendar_, UCAL_DATE);
            step = UCAL_DATE, amount = 7;
            break;
        }
        case NSCalendarUnitDay:
        case NSCalendarUnitWeekday: break;
        case NSCalendarUnitHour:
        case NSCalendarUnitMinute:
        case NSCalendarUnitSecond: {
            // Fixed lengths counted from the zone's offset, so a half-hour zone's hours start at :30.
            const double length = unit == NSCalendarUnitHour ? 3600 : unit == NSCalendarUnitMinute ? 60 : 1;
            const double offset = static_cast<double>(zone_->secondsFromGMTForDate(date));
            // Shifts to local time, rounds down, and shifts back. In a zone at +5:45, 10:20 GMT is
            // 16:05 local; its hour starts at 16:00 local, which is 10:15 GMT.
            const double local = date.timeIntervalSinceReferenceDate() + offset;
            return Interval{NSDate(std::floor(local / length) * length - offset), length};
        }
        default: return std::nullopt;
    }
    const auto start = midnight(year, month, day);
    if (!start) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    // midnight() has just left the calendar at the start, so one step from there reaches the next
    // unit.
    calendar_->add(step, amount, status);
    const UDate end = calendar_->getTime(status);
    if (U_FAILURE(status)) return std::nullopt;
    // The next unit begins at its own first moment, which a skipped midnight may move.
    const auto next = midnight(get(*calendar_, UCAL_EXTENDED_YEAR), get(*calendar_, UCAL_MONTH),
                               get(*calendar_, UCAL_DATE));
    // If the midnight cannot be computed, the moment reached by the step serves as the end.
    const NSDate endDate = next ? *next : fromUDate(end);
    return Interval{*start, endDate.timeIntervalSinceDate(*start)};
}

// The position of the smaller unit within the larger one, counting from 1, so fields ICU counts
// from 0 get 1 added: 00:30 lies in hour 1 of the day. Pairs not listed answer nullopt.
std::optional<int64_t> NSCalendar::ordinalityOfUnit_inUnit_forDate(NSCalendarUnit smaller, NSCalendarUnit larger,
                                                                   NSDate date) const {
    std::lock_guard lock(mutex_);
    const icu::Calendar& c = calendarAt(date);
    const bool inWeek = larger == NSCalendarUnitWeekOfMonth || larger == NSCalendarUnitWeekOfYear;
    const bool dayLike = smaller == NSCalendarUnitDay || smaller == NSCalendarUnitWeekday;
    // Counts from the calendar's first weekday: with Monday first, Wednesday is (4 - 2 + 7) % 7 +
    // 1 = 3.
    if (dayLike && inWeek) return (get(c, UCAL_DAY_OF_WEEK) - firstDay() + 7) % 7 + 1;
    if (smaller == NSCalendarUnitDay && larger == NSCalendarUnitMonth) return get(c, UCAL_DATE);
    if (smaller == NSCalendarUnitDay && larger == NSCalendarUnitYear) return get(c, UCAL_DAY_OF_YEAR);
    if (smaller == NSCalendarUnitWeekday && larger == NSCalendarUnitMonth) return get(c, UCAL_DAY_OF_WEEK_IN_MONTH);
    if (smaller == NSCalendarUnitMonth && larger == NSCalendarUnitYear) return get(c, UCAL_MONTH) + 1;
    // August is 7 in ICU, and 7 % 3 + 1 is 2: the second month of its quarter.
    if (smaller == NSCalendarUnitMonth && larger == NSCalendarUnitQuarter) return get(c, UCAL_MONTH) % 3 + 1;
    if (smaller == NSCalendarUnitQuarter && larger == NSCalendarUnitYear) return get(c, UCAL_MONTH) / 3 + 1;
    if (smaller == NSCalendarUnitWeekOfMonth && larger == NSCalendarUnitMonth) return get(c, UCAL_WEEK_OF_MONTH);
    if (smaller == NSCalendarUnitWeekOfYear && larger == NSCalendarUnitYear) return get(c, UCAL_WEEK_OF_YEAR);
    if (smaller == NSCalendarUnitYear && larger == NSCalendarUnitEra) return get(c, UCAL_YEAR);
    if (smaller == NSCalendarUnitHour && larger == NSCalendarUnitDay) return get(c, UCAL_HOUR_OF_DAY) + 1;
    if (smaller == NSCalendarUnitMinute && larger == NSCalendarUnitHour) return get(c, UCAL_MINUTE) + 1;
    if (smaller == NSCalendarUnitSecond && larger == NSCalendarUnitMinute) return get(c, UCAL_SECOND) + 1;
    return std::nullopt;
}

// Compares the starts of the units holding the two dates, so 09:00 and 17:00 on one day are equal
// at day granularity.
std::strong_ordering NSCalendar::compareDate_toDate_toUnitGranularity(NSDate a, NSDate b, NSCalendarUnit unit) const {
    const auto order = [](NSDate x, NSDate y) {
        if (x == y) return std::strong_ordering::equal;
        return x < y ? std::strong_ordering::less : std::strong_ordering::greater;
    };
    // rangeOfUnit_forDate() has no interval for an era, so the era numbers are compared instead.
    if (unit == NSCalendarUnitEra) return component_fromDate(unit, a) <=> component_fromDate(unit, b);
    const auto ra = rangeOfUnit_forDate(unit, a), rb = rangeOfUnit_forDate(unit, b);
    // A unit without an interval falls back to comparing the exact moments.
    if (!ra || !rb) return order(a, b);
    return order(ra->start, rb->start);
}

namespace {
// Uses the same locale conversion as rebuild(), so names and arithmetic follow the same calendar.
icu::Locale calendarLocaleOf(const NSLocale& locale) { return icu_support::gregorianLocale(locale.icuLocaleName()); }
}  // namespace

// The symbol methods get the locale through locale(), which locks just long enough to copy the
// pointer; the ICU lookup then runs outside the lock.
std::vector<std::string> NSCalendar::weekdaySymbols() const {
    return icu_support::dateSymbols(calendarLocaleOf(*locale()), icu_support::DateSymbols::Weekdays);
}
std::vector<std::string> NSCalendar::shortWeekdaySymbols() const {
    return icu_support::dateSymbols(calendarLocaleOf(*locale()), icu_support::DateSymbols::ShortWeekdays);
}
std::vector<std::string> NSCalendar::veryShortWeekdaySymbols() const {
    return icu_support::dateSymbols(calendarLocaleOf(*locale()), icu_support::DateSymbols::VeryShortWeekdays);
}
std::vector<std::string> NSCalendar::standaloneWeekdaySymbols() const {
    return icu_support::dateSymbols(calendarLocaleOf(*locale()), icu_support::DateSymbols::StandaloneWeekdays);
}
std::vector<std::string> NSCalendar::monthSymbols() const {
    return icu_support::dateSymbols(calendarLocaleOf(*locale()), icu_support::DateSymbols::Months);
}
std::vector<std::string> NSCalendar::shortMonthSymbols() const {
    return icu_support::dateSymbols(calendarLocaleOf(*locale()), icu_support::DateSymbols::ShortMonths);
}
std::vector<std::string> NSCalendar::standaloneMonthSymbols() const {
    return icu_support::dateSymbols(calendarLocaleOf(*locale()), icu_support::DateSymbols::StandaloneMonths);
}
std::string NSCalendar::AMSymbol() const {
    const auto periods = icu_support::dateSymbols(calendarLocaleOf(*locale()), icu_support::DateSymbols::DayPeriods);
    // The list holds the morning name first and the afternoon name second; English stands in when
    // it is too short.
    return periods.size() > 0 ? periods[0] : "AM";
}
std::string NSCalendar::PMSymbol() const {
    const auto periods = icu_support::dateSymbols(calendarLocaleOf(*locale()), icu_support::DateSymbols::DayPeriods);
    return periods.size() > 1 ? periods[1] : "PM";
}

// Compares settings, not working state: the date last loaded plays no part. The getters lock each
// calendar briefly in turn, so two threads comparing the same pair in opposite order cannot block
// each other.
bool NSCalendar::isEqual(const Value& other) const {
    auto calendar = other.asObject<NSCalendar>();
    if (!calendar) return false;
    if (calendar.get() == this) return true;
    return identifier_ == calendar->identifier_ && timeZone()->isEqualToTimeZone(*calendar->timeZone()) &&
           locale()->isEqual(Value(calendar->locale())) && firstWeekday() == calendar->firstWeekday() &&
           minimumDaysInFirstWeek() == calendar->minimumDaysInFirstWeek();
}

std::string NSCalendar::description() const {
    return "<NSCalendar " + identifier_ + " " + timeZone()->name() + " " + locale()->localeIdentifier() + ">";
}
