#pragma once

#include <functional>
#include <memory>
#include <string>

#include "EventKit/EKEventStore.h"
#include "Showtime.h"

// The alert shown instead of the event editor when the application may not use the calendar.
struct CalendarAccessAlert {
    std::string title;
    std::string message;
    std::string buttonTitle;
};

// Adds a showtime to the user's calendar: asks for calendar access, prepares an event for the movie
// at the theater from the start of the show to 15 minutes after the movie ends, and hands it to the
// screen's presentation of the event editor. An equal event already in the calendar (same title and
// start, same location or both without one) is handed over instead of a new one, so the user edits
// it rather than adding a copy. Class operations only.
class CalendarUtil {
public:
    CalendarUtil() = delete;

    // Seconds added after the movie's run time.
    static constexpr double kAfterMovieSeconds = 900;

    // Gets the store and the event to edit (not yet saved when it is new).
    using Presentation = std::function<void(std::shared_ptr<EKEventStore> store, std::shared_ptr<EKEvent> event)>;
    using AlertPresentation = std::function<void(const CalendarAccessAlert& alert)>;

    // Asks for access with a new store on the documents directory's calendar; the answer arrives on a
    // global queue, where the event is prepared. With access, `presentation` runs on the main queue
    // with the event; without, `alert` runs on the main queue with accessRequiredAlert(). Answers
    // false, and does nothing, for a showtime that cannot become an event (no start, no movie).
    static bool presentCalendarSheetForShowtime_presentation_alert(const std::shared_ptr<Showtime>& showtime,
                                                                   Presentation presentation, AlertPresentation alert);
    // The same with a given store.
    static bool presentCalendarSheetForShowtime_inStore_presentation_alert(const std::shared_ptr<Showtime>& showtime,
                                                                           const std::shared_ptr<EKEventStore>& store,
                                                                           Presentation presentation,
                                                                           AlertPresentation alert);

    // A new event of the store for the showtime: the movie's title, the theater's calendar location,
    // the show's start, and its end after the run time plus 15 minutes. nullptr for a showtime
    // without start or without movie.
    static std::shared_ptr<EKEvent> newEventForShowtime_inStore(const Showtime& showtime,
                                                                const std::shared_ptr<EKEventStore>& store);
    // The last event of the store, between the event's start and end in every calendar, that equals it
    // (see above); nullptr when there is none.
    static std::shared_ptr<EKEvent> equalEventForEvent_inStore(const EKEvent& event, const EKEventStore& store);
    // The event to edit: the equal stored event, else the new one.
    static std::shared_ptr<EKEvent> eventForShowtime_inStore(const Showtime& showtime,
                                                             const std::shared_ptr<EKEventStore>& store);

    // "CalendarAccessRequired", the fixed explanation and "OK".
    static CalendarAccessAlert accessRequiredAlert();
};
