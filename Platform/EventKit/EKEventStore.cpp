/*
 * Keeps events in one iCalendar file, which is parsed anew through libical for every query and
 * change, so no event list stays in memory between calls. Queries read it under a process-wide
 * mutex and filter the fresh copies. Saving and removing also take a lock file, then read, edit
 * and rewrite the whole file. Access is checked before events are returned or changed; it comes
 * from a process-wide override or, without one, from the environment. readEvents and writeEvents
 * lock nothing themselves and rely on their caller for it.
 */
#include "EventKit/EKEventStore.h"

#include <libical/ical.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>

#include "Dispatch/Dispatch.h"
#include "Foundation/FileLock.h"
#include "Foundation/NSData.h"
#include "Foundation/NSFileManager.h"
#include "Foundation/NSPathUtilities.h"
#include "Foundation/NSString.h"
#include "ObjC/ObjCClass.h"

OBJC_REGISTER_CLASS(EKEventStore, NSObject);
OBJC_REGISTER_CLASS(EKEventPredicate, NSObject);

namespace {

// Carries an event's calendar identifier in the file. With another name here, events in existing
// files would all read back as belonging to the default calendar.
constexpr char kCalendarProperty[] = "X-MB-CALENDAR";
constexpr char kProductId[] = "-//Kestrum//Movie Browser Calendar//EN";

// Guards every calendar file and libical itself.
std::mutex& storeMutex() {
    // Never freed, so a thread still using a store while the process exits finds a live mutex.
    static auto* mutex = new std::mutex;
    return *mutex;
}

// Has a mutex of its own, so an access check does not wait behind another thread's file work.
struct AccessSetting {
    std::mutex mutex;
    std::optional<bool> granted;  // nullopt: from the environment
};

AccessSetting& accessSetting() {
    static auto* setting = new AccessSetting;
    return *setting;
}

// Access is granted unless the variable spells "denied" in any letter case: "DENIED" refuses,
// while "no" or an unset variable grants.
bool accessFromEnvironment() {
    const char* text = std::getenv("MB_CALENDAR_ACCESS");
    return !(text && NSString::lowercaseString(text) == "denied");
}

NSError storeError(int64_t code, std::string description) {
    return NSError::errorWithDescription(EKErrorDomain, code, std::move(description));
}

// Always returns false, so a caller can report and leave in one statement. A null error just drops
// the message.
bool fail(NSError* error, int64_t code, std::string description) {
    if (error) *error = storeError(code, std::move(description));
    return false;
}

// Formats 128 random bits as 8-4-4-4-12 hex digits. With both halves 0x0123456789ABCDEF the text
// is 01234567-89AB-CDEF-0123-456789ABCDEF: 36 characters and the final zero, which fit the buffer
// of 40. Each draw changes the shared engine, hence the mutex.
std::string newIdentifier() {
    static auto* mutex = new std::mutex;
    static auto* engine = new std::mt19937_64(std::random_device{}());
    std::lock_guard lock(*mutex);
    const uint64_t high = (*engine)();
    const uint64_t low = (*engine)();
    char text[40];
    std::snprintf(text, sizeof text, "%08llX-%04llX-%04llX-%04llX-%012llX",
                  static_cast<unsigned long long>(high >> 32), static_cast<unsigned long long>((high >> 16) & 0xffff),
                  static_cast<unsigned long long>(high & 0xffff), static_cast<unsigned long long>(low >> 48),
                  static_cast<unsigned long long>(low & 0xffffffffffffULL));
    return text;
}

icaltimetype icalTime(NSDate date) {
    const double seconds = std::floor(date.timeIntervalSince1970());
    return icaltime_from_timet_with_zone(static_cast<time_t>(seconds), 0, icaltimezone_get_utc_timezone());
}

// Reads the clock fields as UTC, the zone icalTime writes, so a saved time comes back as the same
// whole second.
NSDate dateOf(icaltimetype time) {
    return NSDate::dateWithTimeIntervalSince1970(
        static_cast<double>(icaltime_as_timet_with_zone(time, icaltimezone_get_utc_timezone())));
}

// libical answers null for a property the event lacks, and a std::string must not be built from
// null.
std::string icalTextOf(const char* text) { return text ? std::string(text) : std::string(); }

}  // namespace

// Another process may be changing the same file: a change reads, edits and writes it under this lock,
// so it starts from the other's latest write instead of replacing it.
std::unique_ptr<FileLock> EKEventStore::lockFileForChange(NSError* error) const {
    // The lock file lies beside the calendar file, so the directory has to exist before the lock
    // is taken, even for the very first save.
    NSFileManager::defaultManager()->createDirectoryAtPath_withIntermediateDirectories_attributes_error(
        NSString::stringByDeletingLastPathComponent(path_), true, {}, nullptr);
    // The lock is on a separate file because an atomic write replaces the calendar file, and a
    // lock held on the replaced one would not stop a process that opens its successor. It lasts as
    // long as the caller keeps the returned object.
    auto lock = std::make_unique<FileLock>(path_ + kLockFileSuffix, true);
    if (lock->locked()) return lock;
    fail(error, EKErrorCalendarFileUnwritable,
         "The calendar file cannot be locked: " + NSFileManager::fileError(lock->error(), path_ + kLockFileSuffix, false).localizedDescription());
    return nullptr;
}

bool EKEventPredicate::matches(const EKEvent& event) const {
    // An empty list stands for every calendar. With a list, an event without a calendar never
    // matches, and null entries are passed over.
    if (!calendars_.empty()) {
        const auto& calendar = event.calendar();
        const bool inCalendars = calendar && std::any_of(calendars_.begin(), calendars_.end(), [&](const auto& c) {
                                     return c && c->calendarIdentifier() == calendar->calendarIdentifier();
                                 });
        if (!inCalendars) return false;
    }
    // Overlapping the range; an event without duration counts when it starts inside it.
    if (event.startDate() >= end_) return false;
    // For a range of 100 to 200, an event from 50 to 101 matches and one from 50 to 100 does not,
    // as it ends where the range begins. One from 100 to 100 matches through the second test, and
    // one starting at 200 was turned away above.
    return event.endDate() > start_ || event.startDate() >= start_;
}

EKEventStore::EKEventStore()
    : EKEventStore(NSString::stringByAppendingPathComponent(NSApplicationDirectories::documents(), kDefaultFileName)) {}

// Touches no file, so an unusable path shows only at the first read or change.
EKEventStore::EKEventStore(std::string path)
    : path_(std::move(path)), defaultCalendar_(std::make_shared<EKCalendar>(kDefaultCalendarIdentifier, "Calendar")) {}

EKAuthorizationStatus EKEventStore::authorizationStatusForEntityType(EKEntityType) {
    return isAccessGranted() ? EKAuthorizationStatusAuthorized : EKAuthorizationStatusDenied;
}

// The answer is fixed when the request is made; a later setAccessGranted does not alter it. The
// completion runs on a global queue, not on the caller's thread.
void EKEventStore::requestAccessToEntityType_completion(
    EKEntityType, std::function<void(bool granted, std::optional<NSError> error)> completion) {
    const bool granted = isAccessGranted();
    dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), [granted, completion] {
        if (!completion) return;
        if (granted) {
            completion(true, std::nullopt);
        } else {
            completion(false, storeError(EKErrorEventStoreNotAuthorized, "The user denied access to the calendar."));
        }
    });
}

// Applies to every store in the process. Passing nullopt hands the decision back to the
// environment.
void EKEventStore::setAccessGranted(std::optional<bool> granted) {
    AccessSetting& setting = accessSetting();
    std::lock_guard lock(setting.mutex);
    setting.granted = granted;
}

bool EKEventStore::isAccessGranted() {
    AccessSetting& setting = accessSetting();
    std::lock_guard lock(setting.mutex);
    // The environment is looked up on each call, so without an override a changed variable counts
    // from the next check.
    return setting.granted.value_or(accessFromEnvironment());
}

std::shared_ptr<EKCalendar> EKEventStore::defaultCalendarForNewEvents() const { return defaultCalendar_; }

// Calendars have no record of their own in the file: they are gathered from the events, so one
// other than the default is listed only while an event uses it. The default comes first, the
// others in file order, and an unreadable file leaves just the default.
std::vector<std::shared_ptr<EKCalendar>> EKEventStore::calendarsForEntityType(EKEntityType type) const {
    std::vector<std::shared_ptr<EKCalendar>> calendars;
    if (type != EKEntityTypeEvent) return calendars;
    calendars.push_back(defaultCalendar_);
    std::lock_guard lock(storeMutex());
    if (auto events = readEvents(nullptr)) {
        for (const auto& event : *events) {
            const auto& calendar = event->calendar();
            // readEvents makes a new calendar object for each event outside the default calendar,
            // so identifiers are compared, not pointers. It also gives every event a calendar, so
            // none is null here.
            const bool known = std::any_of(calendars.begin(), calendars.end(), [&](const auto& c) {
                return c->calendarIdentifier() == calendar->calendarIdentifier();
            });
            if (!known) calendars.push_back(calendar);
        }
    }
    return calendars;
}

std::shared_ptr<EKEventPredicate> EKEventStore::predicateForEventsWithStartDate_endDate_calendars(
    NSDate startDate, NSDate endDate, const std::vector<std::shared_ptr<EKCalendar>>& calendars) const {
    return std::make_shared<EKEventPredicate>(startDate, endDate, calendars);
}

// Denied access, an unreadable file and no match all give an empty list; the caller cannot tell
// them apart.
std::vector<std::shared_ptr<EKEvent>> EKEventStore::eventsMatchingPredicate(const EKEventPredicate& predicate) const {
    std::vector<std::shared_ptr<EKEvent>> found;
    if (!isAccessGranted()) return found;
    std::optional<std::vector<std::shared_ptr<EKEvent>>> events;
    {
        // The lock covers only the parse. Filtering and sorting work on objects no other thread
        // has.
        std::lock_guard lock(storeMutex());
        events = readEvents(nullptr);
    }
    if (!events) return found;
    for (auto& event : *events) {
        if (predicate.matches(*event)) found.push_back(std::move(event));
    }
    // Events with equal starts keep their order in the file.
    std::stable_sort(found.begin(), found.end(),
                     [](const auto& a, const auto& b) { return a->startDate() < b->startDate(); });
    return found;
}

std::shared_ptr<EKEvent> EKEventStore::eventWithIdentifier(const std::string& identifier) const {
    // An event without a UID in the file reads back with an empty identifier, so an empty search
    // would otherwise find it.
    if (!isAccessGranted() || identifier.empty()) return nullptr;
    std::lock_guard lock(storeMutex());
    auto events = readEvents(nullptr);
    if (!events) return nullptr;
    for (auto& event : *events) {
        // The result is a fresh copy: edits to it reach the file only through a save.
        if (event->eventIdentifier() == identifier) return event;
    }
    return nullptr;
}

// Inserts or replaces by identifier. The caller's event is changed only after the write succeeds,
// so a new event whose save failed still has no identifier and can be saved again.
bool EKEventStore::saveEvent_span_error(const std::shared_ptr<EKEvent>& event, EKSpan, NSError* error) {
    if (!event) return fail(error, EKErrorNoStartDate, "No event to save.");
    if (!isAccessGranted()) return fail(error, EKErrorEventStoreNotAuthorized, "No access to the calendar.");
    if (event->endDate() < event->startDate()) return fail(error, EKErrorDatesInverted, "The event ends before it starts.");
    // The mutex comes before the file lock here and in removeEvent_span_error; opposite orders
    // could leave two threads each waiting for the other. On return the file lock is released
    // first.
    std::lock_guard lock(storeMutex());
    const auto fileLock = lockFileForChange(error);
    if (!fileLock) return false;
    auto events = readEvents(error);
    if (!events) return false;
    auto stored = std::make_shared<EKEvent>();
    stored->setEventIdentifier(event->eventIdentifier().empty() ? newIdentifier() : event->eventIdentifier());
    stored->setTitle(event->title());
    stored->setLocation(event->location());
    stored->setNotes(event->notes());
    stored->setURL(event->URL());
    stored->setStartDate(event->startDate());
    stored->setEndDate(event->endDate());
    stored->setCalendar(event->calendar() ? event->calendar() : defaultCalendar_);
    auto existing = std::find_if(events->begin(), events->end(), [&](const auto& e) {
        return e->eventIdentifier() == stored->eventIdentifier();
    });
    // A replaced event keeps its place in the file. One whose identifier is no longer there, such
    // as after a removal, is appended under that same identifier.
    if (existing != events->end()) {
        *existing = stored;
    } else {
        events->push_back(stored);
    }
    if (!writeEvents(*events, error)) return false;
    event->setEventIdentifier(stored->eventIdentifier());
    event->setCalendar(stored->calendar());
    return true;
}

// Only the identifier counts; edits made to the caller's event do not matter. It keeps that
// identifier afterwards, so saving it again stores it under the same one.
bool EKEventStore::removeEvent_span_error(const std::shared_ptr<EKEvent>& event, EKSpan, NSError* error) {
    if (!event || event->eventIdentifier().empty()) return fail(error, EKErrorEventNotMutable, "The event is not stored.");
    if (!isAccessGranted()) return fail(error, EKErrorEventStoreNotAuthorized, "No access to the calendar.");
    std::lock_guard lock(storeMutex());
    const auto fileLock = lockFileForChange(error);
    if (!fileLock) return false;
    auto events = readEvents(error);
    if (!events) return false;
    const size_t before = events->size();
    std::erase_if(*events, [&](const auto& e) { return e->eventIdentifier() == event->eventIdentifier(); });
    // An unchanged size means nothing had the identifier, and the file is left unwritten.
    if (events->size() == before) return fail(error, EKErrorEventNotMutable, "The event is not stored.");
    return writeEvents(*events, error);
}

// An empty list means there are no events yet; nullopt means the file could not be understood, and
// a change must then stop. The caller holds the store mutex, since libical is used here.
std::optional<std::vector<std::shared_ptr<EKEvent>>> EKEventStore::readEvents(NSError* error) const {
    std::vector<std::shared_ptr<EKEvent>> events;
    NSError readError;
    auto bytes = NSData::dataWithContentsOfRegularFile(path_, kMaximumFileLength, &readError);
    // Only "no such file" is no calendar yet. Any other failure (an I/O error, no descriptor left) says
    // nothing of the events, and a change made from none would write over them.
    if (!bytes && readError.code == NSFileReadNoSuchFileError) return events;
    if (!bytes) {
        fail(error, EKErrorCalendarFileUnreadable, "The calendar file cannot be read: " + readError.localizedDescription());
        return std::nullopt;
    }
    if (bytes->empty()) return events;
    const std::string text(bytes->begin(), bytes->end());
    // The parser wants text that ends in a zero byte, which the raw file bytes lack.
    icalcomponent* calendar = icalparser_parse_string(text.c_str());
    // A file with another outermost component, such as a lone VEVENT, is refused, and its tree
    // still has to be freed.
    if (!calendar || icalcomponent_isa(calendar) != ICAL_VCALENDAR_COMPONENT) {
        if (calendar) icalcomponent_free(calendar);
        fail(error, EKErrorCalendarFileUnreadable, "The calendar file is not an iCalendar file: " + path_);
        return std::nullopt;
    }
    // The first and next calls share a cursor kept inside the calendar component, so the loop body
    // must not start another walk over the same calendar's components.
    for (icalcomponent* component = icalcomponent_get_first_component(calendar, ICAL_VEVENT_COMPONENT); component;
         component = icalcomponent_get_next_component(calendar, ICAL_VEVENT_COMPONENT)) {
        // Changes rebuild the file from these objects, so a property has to be both read here and
        // written in writeEvents to survive one.
        auto event = std::make_shared<EKEvent>();
        event->setEventIdentifier(icalTextOf(icalcomponent_get_uid(component)));
        event->setTitle(icalTextOf(icalcomponent_get_summary(component)));
        event->setLocation(icalTextOf(icalcomponent_get_location(component)));
        event->setNotes(icalTextOf(icalcomponent_get_description(component)));
        if (icalproperty* url = icalcomponent_get_first_property(component, ICAL_URL_PROPERTY)) {
            event->setURL(NSURL::URLWithString(icalTextOf(icalproperty_get_url(url))));
        }
        const icaltimetype start = icalcomponent_get_dtstart(component);
        if (icaltime_is_null_time(start)) continue;  // not an event this store can show
        event->setStartDate(dateOf(start));
        const icaltimetype end = icalcomponent_get_dtend(component);
        // Without an end the event gets no duration, and a predicate then finds it only by its
        // start.
        event->setEndDate(icaltime_is_null_time(end) ? event->startDate() : dateOf(end));
        std::string calendarId = kDefaultCalendarIdentifier;
        // The name is shared by all X- properties, so each is checked. If several match, the last
        // one decides.
        for (icalproperty* p = icalcomponent_get_first_property(component, ICAL_X_PROPERTY); p;
             p = icalcomponent_get_next_property(component, ICAL_X_PROPERTY)) {
            const char* name = icalproperty_get_x_name(p);
            if (name && std::strcmp(name, kCalendarProperty) == 0) calendarId = icalTextOf(icalproperty_get_x(p));
        }
        // The file holds no calendar titles, so the identifier doubles as the title for calendars
        // other than the default.
        event->setCalendar(calendarId == kDefaultCalendarIdentifier || calendarId.empty()
                               ? defaultCalendar_
                               : std::make_shared<EKCalendar>(calendarId, calendarId));
        events.push_back(std::move(event));
    }
    // The texts libical returned point into this tree; they were copied into strings, so the
    // events outlive it.
    icalcomponent_free(calendar);
    return events;
}

// Replaces the whole file, so the list must hold every event to be kept, and the caller must hold
// both the mutex and the file lock from before the read.
bool EKEventStore::writeEvents(const std::vector<std::shared_ptr<EKEvent>>& events, NSError* error) const {
    icalcomponent* calendar = icalcomponent_new_vcalendar();
    icalcomponent_add_property(calendar, icalproperty_new_version("2.0"));
    icalcomponent_add_property(calendar, icalproperty_new_prodid(kProductId));
    // One stamp serves all events, so after any change it tells when the file was written, not
    // when an event was edited.
    const icaltimetype stamp = icalTime(NSDate::date());
    for (const auto& event : events) {
        icalcomponent* component = icalcomponent_new_vevent();
        icalcomponent_set_uid(component, event->eventIdentifier().c_str());
        icalcomponent_add_property(component, icalproperty_new_dtstamp(stamp));
        icalcomponent_set_dtstart(component, icalTime(event->startDate()));
        icalcomponent_set_dtend(component, icalTime(event->endDate()));
        icalcomponent_set_summary(component, event->title().c_str());
        // Empty texts are left out and read back as empty, so nothing is lost.
        if (!event->location().empty()) icalcomponent_set_location(component, event->location().c_str());
        if (!event->notes().empty()) icalcomponent_set_description(component, event->notes().c_str());
        if (event->URL()) icalcomponent_add_property(component, icalproperty_new_url(event->URL()->absoluteString().c_str()));
        if (event->calendar()) {
            icalproperty* property = icalproperty_new_x(event->calendar()->calendarIdentifier().c_str());
            // readEvents finds the property by this name; the constructor above sets only its
            // value.
            icalproperty_set_x_name(property, kCalendarProperty);
            icalcomponent_add_property(component, property);
        }
        // The calendar takes ownership of the component, as the component did of its properties,
        // so freeing the calendar frees them all.
        icalcomponent_add_component(calendar, component);
    }
    // The _r form returns memory that belongs to the caller, so the tree can go first and the text
    // needs its own free.
    char* text = icalcomponent_as_ical_string_r(calendar);
    icalcomponent_free(calendar);
    const std::string bytes = text ? text : "";
    std::free(text);
    NSError writeError;
    if (!NSData::writeToFile_atomically(bytes, path_, true, &writeError)) {
        return fail(error, EKErrorCalendarFileUnwritable, "The calendar file cannot be written: " + writeError.localizedDescription());
    }
    return true;
}
