#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "EventKit/EKCalendar.h"
#include "EventKit/EKEvent.h"
#include "Foundation/NSDate.h"
#include "Foundation/NSError.h"
#include "Foundation/NSObject.h"

enum EKEntityType : uint64_t { EKEntityTypeEvent = 0, EKEntityTypeReminder = 1 };
enum EKAuthorizationStatus : int64_t {
    EKAuthorizationStatusNotDetermined = 0,
    EKAuthorizationStatusRestricted = 1,
    EKAuthorizationStatusDenied = 2,
    EKAuthorizationStatusAuthorized = 3,
};
enum EKSpan : int64_t { EKSpanThisEvent = 0, EKSpanFutureEvents = 1 };

inline constexpr char EKErrorDomain[] = "EKErrorDomain";
enum EKErrorCode : int64_t {
    EKErrorEventNotMutable = 0,
    EKErrorNoCalendar = 1,
    EKErrorNoStartDate = 2,
    EKErrorDatesInverted = 4,
    EKErrorCalendarReadOnly = 6,
    EKErrorEventStoreNotAuthorized = 29,
    // This store's own: the calendar file exists but cannot be read, so it is left alone.
    EKErrorCalendarFileUnreadable = 1000,
    EKErrorCalendarFileUnwritable = 1001,
};

class FileLock;

// Which events a search finds: those overlapping [startDate, endDate) in the calendars (all when empty).
class EKEventPredicate : public NSObject {
public:
    EKEventPredicate(NSDate start, NSDate end, std::vector<std::shared_ptr<EKCalendar>> calendars)
        : start_(start), end_(end), calendars_(std::move(calendars)) {}
    NSDate startDate() const { return start_; }
    NSDate endDate() const { return end_; }
    const std::vector<std::shared_ptr<EKCalendar>>& calendars() const { return calendars_; }
    bool matches(const EKEvent& event) const;

private:
    NSDate start_;
    NSDate end_;
    std::vector<std::shared_ptr<EKCalendar>> calendars_;
};

// The user's calendar: events kept in one iCalendar file (RFC 5545, written and read with libical),
// "Calendar.ics" in the documents directory unless a path is given. Every store on the same file
// sees the others' changes: each read parses the file, each change rewrites it atomically. A change
// reads and writes the file under one process-wide lock and an advisory lock of "<file>.lock"
// beside it, so two processes saving at once both keep their events.
//
// Access: whether the user lets the application use the calendar is a setting, MB_CALENDAR_ACCESS =
// "granted" (the default) or "denied", or setAccessGranted. Without access searches find nothing and
// changes fail with EKErrorEventStoreNotAuthorized.
//
// A file that exists but does not parse as a calendar, or is refused for what it is (no regular file,
// or larger than kMaximumFileLength), is never overwritten: searches find nothing and changes fail
// with EKErrorCalendarFileUnreadable. So is one that cannot be looked at, opened or read for a passing
// reason (an I/O error, no descriptor left): only "no such file" is a calendar without events.
//
// Calendars: the default calendar ("Calendar"), plus any other calendar an event in the file names.
class EKEventStore : public NSObject {
public:
    static constexpr char kDefaultFileName[] = "Calendar.ics";
    static constexpr char kDefaultCalendarIdentifier[] = "Calendar";
    // Beside the file: the lock changes take between processes.
    static constexpr char kLockFileSuffix[] = ".lock";
    static constexpr uint64_t kMaximumFileLength = uint64_t{32} << 20;

    EKEventStore();
    explicit EKEventStore(std::string path);

    const std::string& path() const { return path_; }

    // --- Access ---
    static EKAuthorizationStatus authorizationStatusForEntityType(EKEntityType type);
    // The answer (granted, and an error when not) arrives on a global queue, as the user's answer would.
    void requestAccessToEntityType_completion(EKEntityType type,
                                              std::function<void(bool granted, std::optional<NSError> error)> completion);
    // nullopt goes back to the environment's answer.
    static void setAccessGranted(std::optional<bool> granted);
    static bool isAccessGranted();

    // --- Calendars ---
    std::shared_ptr<EKCalendar> defaultCalendarForNewEvents() const;
    std::vector<std::shared_ptr<EKCalendar>> calendarsForEntityType(EKEntityType type) const;

    // --- Events ---
    std::shared_ptr<EKEventPredicate> predicateForEventsWithStartDate_endDate_calendars(
        NSDate startDate, NSDate endDate, const std::vector<std::shared_ptr<EKCalendar>>& calendars) const;
    // New event objects, by start date, then in the order of the file.
    std::vector<std::shared_ptr<EKEvent>> eventsMatchingPredicate(const EKEventPredicate& predicate) const;
    std::shared_ptr<EKEvent> eventWithIdentifier(const std::string& identifier) const;
    // Adds the event, or replaces the stored event of its identifier. A new event gets its identifier
    // and, without a calendar, the default calendar. Fails for an end before the start.
    bool saveEvent_span_error(const std::shared_ptr<EKEvent>& event, EKSpan span, NSError* error = nullptr);
    // Removes the stored event of the event's identifier (true when there was one).
    bool removeEvent_span_error(const std::shared_ptr<EKEvent>& event, EKSpan span, NSError* error = nullptr);

private:
    // The exclusive lock of the file between processes, or null (and the error) when it cannot be had.
    std::unique_ptr<FileLock> lockFileForChange(NSError* error) const;
    std::optional<std::vector<std::shared_ptr<EKEvent>>> readEvents(NSError* error) const;
    bool writeEvents(const std::vector<std::shared_ptr<EKEvent>>& events, NSError* error) const;

    std::string path_;
    std::shared_ptr<EKCalendar> defaultCalendar_;
};
