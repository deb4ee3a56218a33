#pragma once

#include <functional>
#include <memory>
#include <string>
#include <variant>

#include "CalendarSheetPopoverManager.h"
#include "EventKit/EKEventStore.h"
#include "ShowtimeEventEditViewController.h"
#include "Showtime.h"
#include "UIKit/UIBarButtonItem.h"
#include "UIKit/UIView.h"

// The alert shown instead of the event editor when the application may not use the calendar.
struct CalendarAccessAlert {
    std::string title;
    std::string message;
    std::string buttonTitle;
};

// Adds a showtime to the user's calendar: asks for calendar access, prepares an event for the movie
// at the theater from the start of the show to 15 minutes after the movie ends, and hands the event
// editor to the screen's presentation. An equal event already in the calendar (same title and
// start, same location or both without one) is edited instead of a new one, so the user does not
// add a copy. Without access the root controller shows an alert. Class operations only.
class CalendarUtil {
public:
    CalendarUtil() = delete;

    // Seconds added after the movie's run time.
    static constexpr double kAfterMovieSeconds = 900;

    // Gets the editor, its store and event set (the event is not yet saved when it is new).
    using Presentation = std::function<void(const ShowtimeEventEditViewControllerRef& editor)>;
    // Gets the editor and the user's outcome; it makes the editor go away.
    using Completion = ShowtimeEventEditViewController::DidCompleteWithActionBlock;

    // Asks for access with a new store on the documents directory's calendar; the answer arrives on a
    // global queue, where the event is prepared. With access, an editor for the event is made on the
    // main queue, given `completion` as its completion block, and handed to `presentation`. Without,
    // the root controller presents the access alert (accessRequiredAlert()) on the main queue.
    // Answers false, and does nothing, for a showtime that cannot become an event (no start, no movie).
    static bool presentCalendarSheetForShowtime_presentation_completion(const std::shared_ptr<Showtime>& showtime,
                                                                        Presentation presentation, Completion completion);
    // The same with a given store.
    static bool presentCalendarSheetForShowtime_inStore_presentation_completion(const std::shared_ptr<Showtime>& showtime,
                                                                                const std::shared_ptr<EKEventStore>& store,
                                                                                Presentation presentation,
                                                                                Completion completion);

    // The screens' entry point. On a tablet the editor shows in a popover (white navigation bar,
    // arrow pointing right, animated) from the rectangle in the view, or from the bar button item
    // (the rectangle is then not used), and the owner is told the showtime and the popover; when the
    // editor completes the popover goes (animated) and the owner is told nullptr for both. On a
    // phone the root controller presents the editor full screen, animated, and the editor dismisses
    // itself, animated, when it completes. The owner is held weakly.
    static bool presentCalendarSheetForShowtime_fromRect_inView_withCalendarSheetManager(
        const std::shared_ptr<Showtime>& showtime, CGRect rect, const std::shared_ptr<UIView>& view,
        const std::shared_ptr<CalendarSheetPopoverManager>& owner);
    static bool presentCalendarSheetForShowtime_fromRect_inView_withCalendarSheetManager(
        const std::shared_ptr<Showtime>& showtime, CGRect rect, const UIBarButtonItemRef& item,
        const std::shared_ptr<CalendarSheetPopoverManager>& owner);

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

    static std::shared_ptr<UIViewController> rootController();

private:
    using Anchor = std::variant<std::shared_ptr<UIView>, UIBarButtonItemRef>;
    static bool presentCalendarSheet(const std::shared_ptr<Showtime>& showtime, CGRect rect, Anchor anchor,
                                     const std::shared_ptr<CalendarSheetPopoverManager>& owner);
    static void showAccessAlert();
};
