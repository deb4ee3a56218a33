#include "CalendarUtil.h"

#include "Dispatch/Dispatch.h"
#include "Foundation/NSBundle.h"
#include "MovieShowing.h"
#include "Theater.h"

namespace {

constexpr char kAccessMessage[] =
    "This app does not have access to add an event to your calendar. You can grant access in Settings > Privacy > "
    "Calendars.";

std::string localized(const char* key) { return NSBundle::mainBundle()->localizedStringForKey_value_table(key); }

}  // namespace

CalendarAccessAlert CalendarUtil::accessRequiredAlert() {
    return {localized("CalendarAccessRequired"), kAccessMessage, localized("OK")};
}

std::shared_ptr<EKEvent> CalendarUtil::newEventForShowtime_inStore(const Showtime& showtime,
                                                                   const std::shared_ptr<EKEventStore>& store) {
    const auto showing = showtime.showing();
    if (!showtime.time() || !showing || !showing->summary()) return nullptr;
    const auto& movie = showing->summary();
    const int32_t runtimeMinutes = movie->details() ? movie->details()->runtimeMinutes() : 0;
    auto event = EKEvent::eventWithEventStore(store);
    event->setTitle(movie->title());
    if (auto theater = showing->theater()) event->setLocation(theater->locationForCalendar());
    event->setStartDate(*showtime.time());
    event->setEndDate(showtime.time()->dateByAddingTimeInterval(runtimeMinutes * 60.0 + kAfterMovieSeconds));
    return event;
}

std::shared_ptr<EKEvent> CalendarUtil::equalEventForEvent_inStore(const EKEvent& event, const EKEventStore& store) {
    auto predicate = store.predicateForEventsWithStartDate_endDate_calendars(event.startDate(), event.endDate(), {});
    std::shared_ptr<EKEvent> equal;
    for (auto& stored : store.eventsMatchingPredicate(*predicate)) {
        if (stored->title() != event.title() || stored->startDate() != event.startDate()) continue;
        if (stored->location() == event.location()) equal = stored;
    }
    return equal;
}

std::shared_ptr<EKEvent> CalendarUtil::eventForShowtime_inStore(const Showtime& showtime,
                                                                const std::shared_ptr<EKEventStore>& store) {
    auto event = newEventForShowtime_inStore(showtime, store);
    if (!event) return nullptr;
    if (auto equal = equalEventForEvent_inStore(*event, *store)) return equal;
    return event;
}

bool CalendarUtil::presentCalendarSheetForShowtime_presentation_alert(const std::shared_ptr<Showtime>& showtime,
                                                                      Presentation presentation,
                                                                      AlertPresentation alert) {
    return presentCalendarSheetForShowtime_inStore_presentation_alert(showtime, std::make_shared<EKEventStore>(),
                                                                      std::move(presentation), std::move(alert));
}

bool CalendarUtil::presentCalendarSheetForShowtime_inStore_presentation_alert(
    const std::shared_ptr<Showtime>& showtime, const std::shared_ptr<EKEventStore>& store, Presentation presentation,
    AlertPresentation alert) {
    if (!showtime || !store || !newEventForShowtime_inStore(*showtime, store)) return false;
    store->requestAccessToEntityType_completion(
        EKEntityTypeEvent, [showtime, store, presentation = std::move(presentation),
                            alert = std::move(alert)](bool granted, std::optional<NSError>) {
            if (!granted) {
                dispatch_async(dispatch_get_main_queue(), [alert] {
                    if (alert) alert(accessRequiredAlert());
                });
                return;
            }
            auto event = eventForShowtime_inStore(*showtime, store);
            dispatch_async(dispatch_get_main_queue(), [presentation, store, event] {
                if (presentation && event) presentation(store, event);
            });
        });
    return true;
}
