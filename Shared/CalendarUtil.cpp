/*
 * Takes a showtime through to an event editor on screen. The two screen entry points meet in
 * presentCalendarSheet, which picks a phone or tablet presentation and passes it on as a pair of
 * blocks. The event is prepared in the block that receives the access answer, and the editor is
 * then made on the main queue. Because the answer can come much later than the call, the blocks
 * carry what they need with them and look up the root controller, or the owner, at the moment of
 * use.
 */
#include "CalendarUtil.h"

#include "Dispatch/Dispatch.h"
#include "Foundation/NSBundle.h"
#include "Foundation/NSLog.h"
#include "MovieShowing.h"
#include "Theater.h"
#include "UIColor+PJTheme.h"
#include "UIKit/UIAlertController.h"
#include "UIKit/UIColor.h"
#include "UIKit/UIWindow.h"
#include "Utilities/QVDevicePredicates.h"

namespace {

constexpr char kAccessMessage[] =
    "This app does not have access to add an event to your calendar. You can grant access in Settings > Privacy > "
    "Calendars.";

}  // namespace

CalendarAccessAlert CalendarUtil::accessRequiredAlert() {
    return {NSLocalizedString("CalendarAccessRequired"), kAccessMessage, NSLocalizedString("OK")};
}

std::shared_ptr<EKEvent> CalendarUtil::newEventForShowtime_inStore(const Showtime& showtime,
                                                                   const std::shared_ptr<EKEventStore>& store) {
    const auto showing = showtime.showing();
    // The start and the movie are used unchecked further down, so both are settled here. A missing
    // theater or missing details do not stop the event.
    if (!showtime.time() || !showing || !showing->summary()) return nullptr;
    const auto& movie = showing->summary();
    // Without details the run time counts as 0, and the event lasts just the 15 added minutes.
    const int32_t runtimeMinutes = movie->details() ? movie->details()->runtimeMinutes() : 0;
    auto event = EKEvent::eventWithEventStore(store);
    event->setTitle(movie->title());
    if (auto theater = showing->theater()) event->setLocation(theater->locationForCalendar());
    event->setStartDate(*showtime.time());
    // A movie of 120 minutes ends 120 * 60 + 900 = 8100 seconds after the start, that is 2 hours
    // 15 minutes.
    event->setEndDate(showtime.time()->dateByAddingTimeInterval(runtimeMinutes * 60.0 + kAfterMovieSeconds));
    return event;
}

// The end only bounds the search and is not compared, so a stored event with the same title, start
// and location but another length still counts as equal if the search returns it. There is no
// early exit, so among several equal events the last one wins.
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
    // The new event serves as the pattern for the search and is dropped when a stored one matches
    // it.
    if (auto equal = equalEventForEvent_inStore(*event, *store)) return equal;
    return event;
}

// Gives nullptr while there is no key window, so callers test the result before presenting on it.
std::shared_ptr<UIViewController> CalendarUtil::rootController() {
    UIWindow* window = UIWindow::keyWindow();
    return window ? window->rootViewController() : nullptr;
}

void CalendarUtil::showAccessAlert() {
    const CalendarAccessAlert texts = accessRequiredAlert();
    auto root = rootController();
    // With nothing to present on, the texts go to the log so that the refusal still leaves a
    // trace.
    if (!root) {
        NSLog("%@: %@", texts.title, texts.message);
        return;
    }
    auto alert = UIAlertController::alertControllerWithTitle_message_preferredStyle(texts.title, texts.message,
                                                                                    UIAlertControllerStyleAlert);
    alert->addAction(UIAlertAction::actionWithTitle_style_handler(texts.buttonTitle, UIAlertActionStyleDefault, nullptr));
    root->presentViewController_animated_completion(alert, true);
}

bool CalendarUtil::presentCalendarSheetForShowtime_presentation_completion(const std::shared_ptr<Showtime>& showtime,
                                                                           Presentation presentation,
                                                                           Completion completion) {
    return presentCalendarSheetForShowtime_inStore_presentation_completion(
        showtime, std::make_shared<EKEventStore>(), std::move(presentation), std::move(completion));
}

bool CalendarUtil::presentCalendarSheetForShowtime_inStore_presentation_completion(
    const std::shared_ptr<Showtime>& showtime, const std::shared_ptr<EKEventStore>& store, Presentation presentation,
    Completion completion) {
    // The event built here is a trial and is thrown away: it tells the caller at once whether the
    // showtime can become an event, before the user is asked for access. A true answer therefore
    // means that access was requested, not that an editor will appear.
    if (!showtime || !store || !newEventForShowtime_inStore(*showtime, store)) return false;
    store->requestAccessToEntityType_completion(
        EKEntityTypeEvent, [showtime, store, presentation = std::move(presentation),
                            completion = std::move(completion)](bool granted, std::optional<NSError>) mutable {
            // The store is searched here, before the hop to the main queue, so the search does not
            // hold up the interface. A null event has two causes, a refusal or a showtime that
            // gives no event, which is why `granted` travels along separately.
            auto event = granted ? eventForShowtime_inStore(*showtime, store) : nullptr;
            // The blocks may hold views, which belong to the main thread: they move there whatever
            // the answer, and the editor is made there.
            dispatch_async(dispatch_get_main_queue(), [granted, store, event, presentation = std::move(presentation),
                                                       completion = std::move(completion)] {
                if (!granted) {
                    showAccessAlert();
                    return;
                }
                // The showtime is shared, not copied, and may have lost its start or movie since
                // the trial; nothing is shown then.
                if (!event) return;
                auto editor = std::make_shared<ShowtimeEventEditViewController>();
                editor->navigationBar()->setBarStyle(UIBarStyleDefault);
                // The window's gold tint hardly shows on the editor's light bar (1.2:1 on a phone,
                // 1.7:1 in a tablet's popover): "Cancel" and "Add" take the theme's dark grey, as
                // alerts and sheets do.
                editor->view()->setTintColor(UIColor_PJTheme::colorForSeparator());
                editor->setEventStore(store);
                editor->setEvent(event);
                // The completion block is set before the editor is handed over, so it is in place
                // by the time the user can act.
                editor->setDidCompleteWithActionBlock(completion);
                if (presentation) presentation(editor);
            });
        });
    return true;
}

bool CalendarUtil::presentCalendarSheetForShowtime_fromRect_inView_withCalendarSheetManager(
    const std::shared_ptr<Showtime>& showtime, CGRect rect, const std::shared_ptr<UIView>& view,
    const std::shared_ptr<CalendarSheetPopoverManager>& owner) {
    return presentCalendarSheet(showtime, rect, view, owner);
}

bool CalendarUtil::presentCalendarSheetForShowtime_fromRect_inView_withCalendarSheetManager(
    const std::shared_ptr<Showtime>& showtime, CGRect rect, const UIBarButtonItemRef& item,
    const std::shared_ptr<CalendarSheetPopoverManager>& owner) {
    return presentCalendarSheet(showtime, rect, item, owner);
}

// Common part of both entry points, with the view or the bar button item folded into one anchor.
// On a phone the rectangle, the anchor and the owner play no part.
bool CalendarUtil::presentCalendarSheet(const std::shared_ptr<Showtime>& showtime, CGRect rect, Anchor anchor,
                                        const std::shared_ptr<CalendarSheetPopoverManager>& owner) {
    if (!isPad()) {
        return presentCalendarSheetForShowtime_presentation_completion(
            showtime,
            [](const ShowtimeEventEditViewControllerRef& editor) {
                // Looked up when the editor is ready, since the root may have changed while the
                // user was answering the access question.
                auto root = rootController();
                if (!root) {
                    NSLog("No root controller to present the event editor");
                    return;
                }
                editor->setModalPresentationStyle(UIModalPresentationFullScreen);
                root->presentViewController_animated_completion(editor, true);
            },
            [](const ShowtimeEventEditViewControllerRef& editor, EKEventEditViewAction) {
                editor->dismissViewControllerAnimated_completion(true);
            });
    }
    // Both blocks outlive this call, and the completion block is stored in the editor. A strong
    // reference there would keep the screen alive as long as the editor, and could close a circle
    // once the owner holds the popover.
    std::weak_ptr<CalendarSheetPopoverManager> weakOwner = owner;
    return presentCalendarSheetForShowtime_presentation_completion(
        showtime,
        [showtime, rect, anchor = std::move(anchor), weakOwner](const ShowtimeEventEditViewControllerRef& editor) {
            auto popover = std::make_shared<UIPopoverController>(editor);
            // The completion block receives the editor alone, so it finds the popover to dismiss
            // through this link.
            editor->setPopover(popover);
            editor->navigationBar()->setBackgroundColor(UIColor::whiteColor());
            if (const auto* item = std::get_if<UIBarButtonItemRef>(&anchor)) {
                popover->presentPopoverFromBarButtonItem_permittedArrowDirections_animated(
                    *item, UIPopoverArrowDirectionRight, true);
            } else {
                // The anchor captured by the block keeps the view alive during the wait for
                // access, so the plain pointer is still good here.
                popover->presentPopoverFromRect_inView_permittedArrowDirections_animated(
                    rect, std::get<std::shared_ptr<UIView>>(anchor).get(), UIPopoverArrowDirectionRight, true);
            }
            // If the owner has gone meanwhile, the popover is still presented but nobody is told
            // of it.
            if (auto manager = weakOwner.lock()) {
                manager->setShowtimeInCalendarSheet(showtime);
                manager->setCalendarSheetPopover(popover);
            }
        },
        [weakOwner](const ShowtimeEventEditViewControllerRef& editor, EKEventEditViewAction) {
            if (auto popover = editor->popover()) popover->dismissPopoverAnimated(true);
            // Breaks the link made at presentation, so the editor and its popover stop referring
            // to each other once the popover is dismissed.
            editor->setPopover(nullptr);
            if (auto manager = weakOwner.lock()) {
                manager->setShowtimeInCalendarSheet(nullptr);
                manager->setCalendarSheetPopover(nullptr);
            }
        });
}
