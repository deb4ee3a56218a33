/*
 * Checks how a showtime becomes a calendar event and how the user then adds, edits or deletes it.
 * Helpers build a movie showtime with its theater, pass it to CalendarUtil, and run the main loop
 * until the editor arrives, since it comes asynchronously. The first group of tests looks at the
 * events themselves and at how an already stored one is found again. The second group puts a
 * window on screen with the media clock frozen, so animations move only when a test steps the
 * clock. Results are read back through newly made event stores, which share one calendar file, so
 * a test sees what was really saved.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "CalendarUtil.h"
#include "Foundation/NSDateFormatter.h"
#include "Foundation/NSThread.h"
#include "ModelTestSupport.h"
#include "Support/RunLoopTestSupport.h"
#include "QuartzCore/CAMediaClock.h"
#include "Support/ColorContrast.h"
#include "Support/FailingFileCalls.h"
#include "Support/TemporaryDirectory.h"
#include "Theater.h"
#include "UIColor+PJTheme.h"
#include "UIKit/UIAlertController.h"
#include "UIKit/UIButton.h"
#include "UIKit/UIKeyboard.h"
#include "UIKit/UINavigationItem.h"
#include "UIKit/UIScreen.h"
#include "UIKit/UITouchSynthesizer.h"
#include "UIKit/UIWindow.h"

namespace {

// Base fixture for the tests that need no window. It owns the theaters and showings it builds,
// because a showtime alone does not keep its theater alive.
class CalendarEvents : public ModelTest {
protected:
    void TearDown() override {
        // The granted state is static and so outlives the fixture. Clearing it here keeps a denial
        // set by one test from reaching the next.
        EKEventStore::setAccessGranted(std::nullopt);
        ModelTest::TearDown();
    }

    // Local time "yyyy-MM-dd HH:mm" in Los Angeles.
    static NSDate local(const char* text) {
        NSDateFormatter formatter;
        formatter.setDateFormat("yyyy-MM-dd HH:mm");
        return formatter.dateFromString(text).value();
    }
    // The inverse of local(), with the same pattern. Tests can then compare dates as text to the
    // minute, and a failure prints readable times.
    static std::string localText(NSDate date) {
        NSDateFormatter formatter;
        formatter.setDateFormat("yyyy-MM-dd HH:mm");
        return formatter.stringFromDate(date);
    }

    // A showtime of a movie with that run time at a theater (kept alive by the test).
    std::shared_ptr<Showtime> showtime(const char* start, int32_t runtimeMinutes, const std::string& theaterName = "The Rialto",
                                       const std::string& title = "A Film") {
        // Builds the graph from the inside out: title and run time go into the summary, the
        // summary into the showing, and the showing is linked with its time in both directions.
        // The theater then gets the showing through its now-showing list.
        auto summary = std::make_shared<MovieSummary>();
        summary->setTitle(title);
        auto details = std::make_shared<BasicDetails>();
        details->setRuntimeMinutes(runtimeMinutes);
        summary->setDetails(details);
        auto showing = std::make_shared<MovieShowing>();
        // The uid is the same for each showing built here, so tests that expect two different
        // events get the difference from title, theater or start, not from this id.
        showing->setUid("100");
        showing->setSummary(summary);
        auto time = std::make_shared<Showtime>();
        // A null start leaves the time unset, which is how a test gets a showtime that cannot
        // become an event.
        if (start) time->setTime(local(start));
        time->setShowing(showing);
        showing->setTimes({time});
        auto theater = std::make_shared<Theater>();
        theater->setName(theaterName);
        auto address = std::make_shared<TheaterAddress>();
        address->setStreetAddress("1 Main St");
        address->setCity("Springfield");
        theater->setAddress(address);
        auto showings = std::make_shared<MovieShowings>();
        showings->setShowings({showing});
        theater->setNowShowing(showings);
        // The fixture's reference is what keeps the theater, and with it the event's location,
        // available after this returns. Clearing theaters_ later is how a test makes the location
        // disappear.
        theaters_.push_back(theater);
        showings_.push_back(showing);
        return time;
    }

    // Runs the add-to-calendar flow and answers the editor handed to the presentation.
    ShowtimeEventEditViewControllerRef presentEditor(const std::shared_ptr<Showtime>& time,
                                                     CalendarUtil::Completion completion = nullptr) {
        // The presentation callback stands in for a screen: it only keeps the editor, so nothing
        // is shown and no window is needed. It runs later from the main loop, so the loop is run
        // until it has fired. If it does not fire in time, the expectation fails and the result is
        // null, which callers have to check.
        ShowtimeEventEditViewControllerRef presented;
        bool onMain = false;
        EXPECT_TRUE(CalendarUtil::presentCalendarSheetForShowtime_presentation_completion(
            time,
            [&](const ShowtimeEventEditViewControllerRef& editor) {
                presented = editor;
                // Recorded inside the callback because the thread can only be told while it runs;
                // the expectation is made afterwards on the test's own thread.
                onMain = NSThread::isMainThread();
            },
            std::move(completion)));
        EXPECT_TRUE(runMainLoopUntil([&] { return presented != nullptr; }));
        EXPECT_TRUE(onMain);
        return presented;
    }
    // For tests that care only about the event. It is null when no editor arrived.
    std::shared_ptr<EKEvent> present(const std::shared_ptr<Showtime>& time) {
        auto editor = presentEditor(time);
        return editor ? editor->event() : nullptr;
    }

    TemporaryDirectory directory_;
    Theaters theaters_;
    // Showings outlive their theaters here, as a screen holding one would keep it.
    std::vector<std::shared_ptr<MovieShowing>> showings_;
};

TEST_F(CalendarEvents, EventsRunToFifteenMinutesAfterTheMovie) {
    struct Case {
        const char* start;
        int32_t runtime;
        const char* end;
    };
    // The end is start plus run time plus 15 minutes. 19:30 with 120 minutes gives 135 minutes, so
    // 21:45. 23:55 with 95 gives 110 minutes and crosses midnight to 01:45 the next day. A run
    // time of 0 leaves just the 15 minutes, so 19:45.
    const Case cases[] = {{"2026-06-15 19:30", 120, "2026-06-15 21:45"},
                          {"2026-06-15 23:55", 95, "2026-06-16 01:45"},
                          {"2026-06-15 19:30", 0, "2026-06-15 19:45"}};
    auto store = std::make_shared<EKEventStore>();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        auto event = CalendarUtil::newEventForShowtime_inStore(*showtime(c.start, c.runtime), store);
        ASSERT_TRUE(event);
        EXPECT_EQ(event->title(), "A Film");
        EXPECT_EQ(event->location(), "The Rialto, 1 Main St, Springfield");
        EXPECT_EQ(localText(event->startDate()), c.start);
        EXPECT_EQ(localText(event->endDate()), c.end);
        // The new event is already assigned to the default calendar of the store that was passed
        // in, before anything is saved.
        EXPECT_EQ(event->calendar(), store->defaultCalendarForNewEvents());
    }
}

TEST_F(CalendarEvents, TheSameShowtimeOpensTheEventAlreadyAdded) {
    auto first = present(showtime("2026-06-15 19:30", 120));
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->eventIdentifier().empty());  // new: the editor would add it
    // Saved through a store of its own, so the lookup that follows has to find the event in the
    // shared storage rather than in the store that created it.
    ASSERT_TRUE(std::make_shared<EKEventStore>()->saveEvent_span_error(first, EKSpanThisEvent));

    // This is a newly built showtime, not the object used before. The match therefore rests on
    // what the event holds (title, location and start), not on the identity of the showtime.
    auto again = present(showtime("2026-06-15 19:30", 120));
    EXPECT_EQ(again->eventIdentifier(), first->eventIdentifier());

    // The same movie and time at another theater is another event.
    auto elsewhere = present(showtime("2026-06-15 19:30", 120, "The Bijou"));
    EXPECT_TRUE(elsewhere->eventIdentifier().empty());
    // So are another movie, or another start, at the same theater.
    EXPECT_TRUE(present(showtime("2026-06-15 19:30", 120, "The Rialto", "Another Film"))->eventIdentifier().empty());
    // Same title and theater but 15 minutes later. An empty identifier shows that the start must
    // match too, and that an overlap with the stored event is not enough.
    EXPECT_TRUE(present(showtime("2026-06-15 19:45", 120))->eventIdentifier().empty());
}

TEST_F(CalendarEvents, EventsWithoutLocationMatchEachOther) {
    auto store = std::make_shared<EKEventStore>();
    // This showtime is kept for the whole test and is looked up twice without a theater: once
    // before an event is stored and once after.
    auto time = showtime("2026-06-15 19:30", 120);
    theaters_.clear();  // the theater is gone (the showing is kept): no location
    auto event = CalendarUtil::eventForShowtime_inStore(*time, store);
    ASSERT_TRUE(event);
    EXPECT_EQ(event->location(), "");
    ASSERT_TRUE(store->saveEvent_span_error(event, EKSpanThisEvent));
    // Building another showtime adds a new theater to the fixture, so this one has a location
    // again while the first still has none.
    auto second = CalendarUtil::eventForShowtime_inStore(*showtime("2026-06-15 19:30", 120), store);
    EXPECT_TRUE(second->eventIdentifier().empty());  // a location now, the stored one has none
    // Drops the theater just added, leaving both sides without a location. Two empty locations
    // count as equal, so the lookup now answers the stored event.
    theaters_.clear();
    EXPECT_EQ(CalendarUtil::eventForShowtime_inStore(*time, store)->eventIdentifier(), event->eventIdentifier());
}

TEST_F(CalendarEvents, AShowtimeWithoutStartIsNoEvent) {
    auto store = std::make_shared<EKEventStore>();
    auto time = showtime(nullptr, 120);
    EXPECT_FALSE(CalendarUtil::newEventForShowtime_inStore(*time, store));
    bool called = false;
    // The refusal is given at once as false. Both callbacks set the same flag, so either of them
    // running would be noticed.
    EXPECT_FALSE(CalendarUtil::presentCalendarSheetForShowtime_presentation_completion(
        time, [&](auto&) { called = true; }, [&](auto&, auto) { called = true; }));
    // This one has a start but no showing, so there is no movie to take a title or run time from;
    // a start alone is not enough.
    auto orphan = std::make_shared<Showtime>();
    orphan->setTime(NSDate::date());
    EXPECT_FALSE(CalendarUtil::newEventForShowtime_inStore(*orphan, store));  // no showing, no movie
    // The condition is never true, so the loop runs for its full 0.05 seconds. That gives a
    // callback queued by mistake the chance to run before the flag is checked.
    runMainLoopUntil([] { return false; }, 0.05);
    EXPECT_FALSE(called);
}

// The add-to-calendar sheet on screen: a key window (screen-sized for the device) whose root is a
// navigation controller with a screen that owns the popover, and the media clock frozen.
class CalendarSheets : public CalendarEvents {
protected:
    // Records what the calendar code tells the popover's owner. Both setters raise the same
    // counter, for null values too, so a popover that is shown and then closed counts 4: two
    // values set and two cleared.
    class Owner : public UIViewController, public CalendarSheetPopoverManager {
    public:
        void setShowtimeInCalendarSheet(std::shared_ptr<Showtime> showtime) override {
            showtime_ = std::move(showtime);
            ++calls;
        }
        void setCalendarSheetPopover(std::shared_ptr<UIPopoverController> popover) override {
            popover_ = std::move(popover);
            ++calls;
        }
        std::shared_ptr<Showtime> showtime_;
        std::shared_ptr<UIPopoverController> popover_;
        int calls = 0;
    };

    void SetUp() override {
        CalendarEvents::SetUp();
        // With the clock frozen, a presentation or dismissal finishes only when a test steps the
        // clock by its duration, whatever the speed of the machine.
        CAMediaClock::setFrozen(true);
    }
    void TearDown() override {
        // The window goes first, while the clock is still frozen. The clock is then reset and
        // released before the base class clears its own state.
        window_.reset();
        CAMediaClock::reset();
        CAMediaClock::setFrozen(false);
        CalendarEvents::TearDown();
    }
    // Can be called again within a test: each call replaces the window, the controllers and the
    // owner, so the owner's counter starts from 0 again.
    void openWindow(UIUserInterfaceIdiom idiom) {
        // The device is set before the window is made, because the window takes its size from the
        // main screen's bounds.
        setDevice(idiom, 1);
        window_ = std::make_shared<UIWindow>(UIScreen::mainScreen()->bounds());
        owner_ = std::make_shared<Owner>();
        // The item has no target or action: it serves as something for a popover to point at, not
        // as a button to press.
        shareItem_ = std::make_shared<UIBarButtonItem>(UIBarButtonSystemItemAction, nullptr, nullptr);
        owner_->navigationItem()->setRightBarButtonItem(shareItem_);
        root_ = std::make_shared<UINavigationController>(owner_);
        window_->setRootViewController(root_);
        window_->makeKeyAndVisible();
        // Lays the views out now, so that the owner's view and the share item have real frames by
        // the time a popover is anchored to them.
        window_->layoutIfNeeded();
    }
    // The editor once it is on screen (a popover's, or the one the root presents).
    ShowtimeEventEditViewControllerRef shownEditor() {
        // Looks at the owner's popover first and at the root's presented controller only while
        // there is none, so tests for both devices can use it. The cast leaves null for any other
        // controller, an alert for example, and null is also the answer when the wait runs out.
        ShowtimeEventEditViewControllerRef editor;
        runMainLoopUntil([&] {
            if (owner_->popover_)
                editor = std::dynamic_pointer_cast<ShowtimeEventEditViewController>(
                    owner_->popover_->contentViewController());
            else
                editor = std::dynamic_pointer_cast<ShowtimeEventEditViewController>(root_->presentedViewController());
            return editor != nullptr;
        });
        // Finishes the presentation animation, which would otherwise stay at its start on the
        // frozen clock.
        CAMediaClock::step(UIViewController::kPresentationDuration);
        window_->layoutIfNeeded();  // as the next render would, so taps find the bar's buttons
        return editor;
    }
    static CGPoint centerInWindow(UIView& view) {
        // Converting to a null view gives window coordinates, which is what the touch synthesizer
        // needs.
        return view.convertPoint_toView(CGPointMake(view.bounds().size.width / 2, view.bounds().size.height / 2), nullptr);
    }
    std::vector<std::shared_ptr<EKEvent>> storedEventsOn(const char* day) {
        EKEventStore store;
        // The range is local midnight plus 86400 seconds, which is exactly one day for the June
        // dates used here, where no clock change falls. The empty calendar list puts no limit on
        // the calendar: an event saved in the "films" calendar is found this way too.
        const NSDate start = local((std::string(day) + " 00:00").c_str());
        return store.eventsMatchingPredicate(
            *store.predicateForEventsWithStartDate_endDate_calendars(start, start.dateByAddingTimeInterval(86400), {}));
    }

    std::shared_ptr<UIWindow> window_;
    std::shared_ptr<Owner> owner_;
    std::shared_ptr<UINavigationController> root_;
    UIBarButtonItemRef shareItem_;
};

TEST_F(CalendarSheets, TheEditorAddsKeepsOrDeletesTheEvent) {
    openWindow(UIUserInterfaceIdiomPhone);
    std::vector<EKEventEditViewAction> outcomes;
    // This completion only notes the outcome and does not close the editor, so one editor can go
    // through Cancel, Add and later steps in turn.
    auto record = [&](const ShowtimeEventEditViewControllerRef&, EKEventEditViewAction action) { outcomes.push_back(action); };

    // A new event: "Add", no delete button, the form filled from the showtime.
    auto editor = presentEditor(showtime("2026-06-15 19:30", 120), record);
    ASSERT_TRUE(editor);
    // The editor is its own delegate. The cast is needed because the delegate base may sit at
    // another address within the object than the editor itself.
    EXPECT_EQ(editor->editViewDelegate().get(), static_cast<EKEventEditViewDelegate*>(editor.get()));
    EXPECT_EQ(editor->doneButtonItem()->displayTitle(), "Add");
    EXPECT_EQ(editor->cancelButtonItem()->displayTitle(), "Cancel");
    EXPECT_TRUE(editor->deleteButton()->isHidden());
    EXPECT_EQ(editor->titleField()->text(), "A Film");
    EXPECT_EQ(editor->locationField()->text(), "The Rialto, 1 Main St, Springfield");
    // The labels show dates in the user's style, so the expected text is made with the same medium
    // date and short time styles instead of being written out.
    NSDateFormatter formatter;
    formatter.setDateStyle(NSDateFormatterMediumStyle);
    formatter.setTimeStyle(NSDateFormatterShortStyle);
    EXPECT_EQ(editor->startLabel()->text(), formatter.stringFromDate(local("2026-06-15 19:30")));
    EXPECT_EQ(editor->endLabel()->text(), formatter.stringFromDate(local("2026-06-15 21:45")));

    // Cancel changes nothing.
    editor->cancelButtonItem()->sendAction();
    ASSERT_EQ(outcomes, std::vector{EKEventEditViewActionCanceled});
    EXPECT_TRUE(storedEventsOn("2026-06-15").empty());

    // Add saves the event with what the user typed.
    editor->titleField()->setText("A Film, with Sam");
    // An empty location is saved as such; it is not filled in again from the showtime.
    editor->locationField()->setText("");
    editor->doneButtonItem()->sendAction();
    EXPECT_EQ(outcomes.back(), EKEventEditViewActionSaved);
    auto stored = storedEventsOn("2026-06-15");
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0]->title(), "A Film, with Sam");
    EXPECT_EQ(stored[0]->location(), "");
    EXPECT_EQ(localText(stored[0]->startDate()), "2026-06-15 19:30");
    EXPECT_EQ(localText(stored[0]->endDate()), "2026-06-15 21:45");

    // The saved event matches the showtime again once its title and location are back: the
    // second add opens it ("Done", with the delete button), and Done keeps one event.
    stored[0]->setTitle("A Film");
    stored[0]->setLocation("The Rialto, 1 Main St, Springfield");
    ASSERT_TRUE(std::make_shared<EKEventStore>()->saveEvent_span_error(stored[0], EKSpanThisEvent));
    auto again = presentEditor(showtime("2026-06-15 19:30", 120), record);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->event()->eventIdentifier(), stored[0]->eventIdentifier());
    EXPECT_EQ(again->doneButtonItem()->displayTitle(), "Done");
    EXPECT_FALSE(again->deleteButton()->isHidden());
    again->locationField()->setText("The Rialto, screen 4");
    again->doneButtonItem()->sendAction();
    EXPECT_EQ(outcomes.back(), EKEventEditViewActionSaved);
    stored = storedEventsOn("2026-06-15");
    // Still one event: Done rewrote the stored one under its identifier instead of adding a
    // second.
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0]->location(), "The Rialto, screen 4");

    // Delete Event removes it.
    again->deleteButton()->sendActionsForControlEvents(UIControlEventTouchUpInside);
    EXPECT_EQ(outcomes.back(), EKEventEditViewActionDeleted);
    EXPECT_TRUE(storedEventsOn("2026-06-15").empty());
}

// A save or removal that fails is told on screen, over the editor, which stays open with what the
// user typed: the calendar file could not be looked at, opened or read (a passing failure), or is no
// calendar. The stored events are kept, and the user can try again once the file reads. The failures
// are made through the test hook, and once by the system itself (the calendar reached through more
// links than it follows: every call on it fails, the program's own and any that bypasses the hook).
TEST_F(CalendarSheets, AFailedSaveOrDeleteIsToldOverTheEditorWhichStaysOpen) {
    // One way for the calendar file to fail. An error of 0 means that no call fails and the file's
    // content is replaced instead; call is then not used. With bySystem the hook stays out of it,
    // and the error only says that the content survives.
    struct Case {
        const char* name;
        FileCall call;  // failing on the calendar file, every time, while it is set
        int error;
        const char* reason;  // in the alert's message
        bool bySystem = false;  // the system's calls fail, not the hook's
    };
    const Case cases[] = {
        {"stat fails", FileCall::Stat, EIO, "Input/output error"},
        {"open fails", FileCall::Open, EMFILE, "Too many open files"},
        {"read fails", FileCall::Read, EIO, "Input/output error"},
        {"not a calendar", FileCall::Open, 0, "not an iCalendar file"},
        {"every call of the system fails", FileCall::Stat, ELOOP, "Too many levels of symbolic links", true},
    };
    for (const UIUserInterfaceIdiom idiom : {UIUserInterfaceIdiomPhone, UIUserInterfaceIdiomPad}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(idiom == UIUserInterfaceIdiomPad ? "tablet, " : "phone, ") + c.name);
            const std::string path = EKEventStore().path();
            // Each round starts from no file, then stores one event, so that a failed save or
            // delete has something it could lose.
            std::remove(path.c_str());
            auto kept = std::make_shared<EKEvent>();
            kept->setTitle("Kept");
            kept->setStartDate(local("2026-06-15 12:00"));
            kept->setEndDate(local("2026-06-15 13:00"));
            ASSERT_TRUE(EKEventStore().saveEvent_span_error(kept, EKSpanThisEvent));
            std::string good;
            {
                // A copy of the file with only "Kept" in it, taken before anything is broken. The
                // inner block closes the stream before the file is moved or overwritten.
                std::ifstream in(path);
                good.assign(std::istreambuf_iterator<char>(in), {});
            }
            // The calendar as it is goes to the end of a chain of more links than the system follows.
            const std::string chainEnd = path + ".end";
            // The lookup goes from the path through link44 down to link0 and then to the real
            // file, 46 links in all. Linux gives up after 40 in one lookup.
            constexpr int kLinks = 45;
            const auto chainLink = [&](int n) { return path + ".link" + std::to_string(n); };
            const auto breakFile = [&] {
                if (c.bySystem) {
                    // The real file is moved away first, which frees its path for the last link of
                    // the chain.
                    std::filesystem::rename(path, chainEnd);
                    for (int n = 0; n < kLinks; ++n) std::filesystem::create_symlink(n == 0 ? chainEnd : chainLink(n - 1), chainLink(n));
                    std::filesystem::create_symlink(chainLink(kLinks - 1), path);
                    // The type is spelled out because all returns of a lambda without a declared
                    // return type must agree; a plain nullptr would not compile. The result is
                    // empty, as there is no hook to hold.
                    return std::unique_ptr<FailingFileCalls>();
                }
                // The hook works as long as the returned object lives. Comparing the path as well
                // as the call limits the failure to the calendar file, so other files the program
                // touches during the test get 0.
                if (c.error) return std::make_unique<FailingFileCalls>([&c, path](FileCall call, const std::string& called) {
                    return call == c.call && called == path ? c.error : 0;
                });
                std::ofstream(path) << "not a calendar";
                return std::unique_ptr<FailingFileCalls>();
            };
            // Puts back what the chain leads to, as it was.
            const auto unchain = [&] {
                if (!c.bySystem) return;
                // Removing a link takes away the link itself, not what it leads to, so the
                // calendar at the end survives. This must run once for each breakFile: without the
                // moved file, the rename below throws.
                std::filesystem::remove(path);
                for (int n = 0; n < kLinks; ++n) std::filesystem::remove(chainLink(n));
                std::filesystem::rename(chainEnd, path);
            };
            // The hook is let go before the file is restored. Writing the copy back matters for
            // the case that replaced the content; it is also what the file should hold at this
            // point, since nothing has been added yet.
            const auto mendFile = [&](std::unique_ptr<FailingFileCalls>& failing) {
                failing.reset();
                if (c.bySystem) unchain();
                else std::ofstream(path) << good;
            };

            openWindow(idiom);
            std::vector<EKEventEditViewAction> outcomes;
            auto time = showtime("2026-06-15 19:30", 120);
            ASSERT_TRUE(CalendarUtil::presentCalendarSheetForShowtime_fromRect_inView_withCalendarSheetManager(
                time, CGRectMake(600, 400, 100, 44), owner_->view(), owner_));
            auto editor = shownEditor();
            ASSERT_TRUE(editor);
            // The app's own completion closes the editor (and lets its popover go): Cancel ends the case with it.
            const auto appCompletion = editor->didCompleteWithActionBlock();
            editor->setDidCompleteWithActionBlock(
                [&](const ShowtimeEventEditViewControllerRef&, EKEventEditViewAction action) { outcomes.push_back(action); });
            // The alert starts to appear during the action, so the clock is stepped to finish that
            // before the alert is used. The answer is null when the editor presents nothing, or
            // something other than an alert.
            const auto alertOverEditor = [&] {
                CAMediaClock::step(UIViewController::kPresentationDuration);
                return std::dynamic_pointer_cast<UIAlertController>(editor->presentedViewController());
            };

            // Add, with the file failing: the alert says why, over the editor, which is still up.
            auto failing = breakFile();
            editor->titleField()->setText("A Film, with Sam");
            editor->doneButtonItem()->sendAction();
            auto alert = alertOverEditor();
            ASSERT_TRUE(alert);
            EXPECT_EQ(alert->title(), "Cannot Save Event");
            EXPECT_NE(alert->message().find(c.reason), std::string::npos) << alert->message();
            EXPECT_TRUE(alert->view()->window());
            // A failed save is not an outcome: the completion is not called, so whoever waits for
            // it does not take the event as added.
            EXPECT_TRUE(outcomes.empty());
            EXPECT_TRUE(editor->view()->window());
            EXPECT_EQ(editor->titleField()->text(), "A Film, with Sam");
            // What was typed stays in the field while the event keeps its old title and has no
            // identifier. The next attempt is therefore still an add of a new event.
            EXPECT_EQ(editor->event()->title(), "A Film");
            EXPECT_TRUE(editor->event()->eventIdentifier().empty());
            ASSERT_TRUE(alert->tapActionWithTitle("OK"));
            CAMediaClock::step(UIViewController::kPresentationDuration);
            EXPECT_FALSE(editor->presentedViewController());
            EXPECT_TRUE(editor->view()->window());

            // Once the file reads, Add goes through, next to the event already there.
            mendFile(failing);
            editor->doneButtonItem()->sendAction();
            ASSERT_EQ(outcomes, std::vector{EKEventEditViewActionSaved});
            // "Kept" from 12:00 and the new event from 19:30: the failed attempt neither lost the
            // first nor left a second copy of the other.
            EXPECT_EQ(storedEventsOn("2026-06-15").size(), 2u);

            // Delete Event, with the file failing: told the same way, and the event stays.
            failing = breakFile();
            editor->deleteEvent();
            alert = alertOverEditor();
            ASSERT_TRUE(alert);
            EXPECT_EQ(alert->title(), "Cannot Delete Event");
            EXPECT_NE(alert->message().find(c.reason), std::string::npos) << alert->message();
            // Still just the Saved from before; the failed delete reports nothing.
            EXPECT_EQ(outcomes.size(), 1u);
            ASSERT_TRUE(alert->tapActionWithTitle("OK"));
            CAMediaClock::step(UIViewController::kPresentationDuration);
            // The hook and the chain are undone here without mendFile, because that would write
            // back the copy made before Add. The copy holds one event, so the count below could no
            // longer tell whether the second was kept.
            failing.reset();
            unchain();
            // In the case with error 0 the file still holds the text that is no calendar, so there
            // are no events to count.
            if (c.error) {
                EXPECT_EQ(storedEventsOn("2026-06-15").size(), 2u);
            }
            // With the application's completion back in place, Cancel closes the editor and its
            // popover before the window goes and the next round begins.
            editor->setDidCompleteWithActionBlock(appCompletion);
            editor->cancelEditing();
            CAMediaClock::step(UIViewController::kPresentationDuration);
            window_.reset();
            std::remove(path.c_str());
        }
    }
}

TEST_F(CalendarSheets, TheEditorAnswersOnlyWhileItHasACompletionBlock) {
    // Made without an event and never shown, which is enough to test how the outcome is passed on.
    auto editor = std::make_shared<ShowtimeEventEditViewController>();
    EXPECT_EQ(editor->editViewDelegate().get(), static_cast<EKEventEditViewDelegate*>(editor.get()));
    editor->cancelEditing();  // no block: nothing happens

    int calls = 0;
    ShowtimeEventEditViewController* seen = nullptr;
    editor->setDidCompleteWithActionBlock([&](const ShowtimeEventEditViewControllerRef& e, EKEventEditViewAction) {
        ++calls;
        seen = e.get();
    });
    editor->cancelEditing();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(seen, editor.get());
    // Clearing the block turns the answer off again: the count stays at 1 after the next cancel.
    editor->setDidCompleteWithActionBlock(nullptr);
    editor->cancelEditing();
    EXPECT_EQ(calls, 1);

    // Another delegate takes over from the editor itself.
    struct Delegate : EKEventEditViewDelegate {
        void eventEditViewController_didCompleteWithAction(EKEventEditViewController*, EKEventEditViewAction a) override {
            actions.push_back(a);
        }
        std::vector<EKEventEditViewAction> actions;
    };
    auto other = std::make_shared<Delegate>();
    editor->setEditViewDelegate(other);
    editor->cancelEditing();
    EXPECT_EQ(other->actions, std::vector{EKEventEditViewActionCanceled});
}

// The editor asks which calendar a new event goes into only while its block is set; without a
// block, or when the block names none, the event lands in the store's default calendar.
TEST_F(CalendarSheets, ANewEventLandsInTheCalendarTheBlockNames) {
    openWindow(UIUserInterfaceIdiomPhone);
    // Asked from the store, so the test does not depend on what the default calendar's identifier
    // is.
    const std::string defaultId = EKEventStore().defaultCalendarForNewEvents()->calendarIdentifier();
    auto films = std::make_shared<EKCalendar>("films", "Films");
    struct Case {
        const char* day;
        bool setBlock;
        std::shared_ptr<EKCalendar> answer;
        std::string expected;
    };
    // Each case has its own day, so each round finds exactly one event although those of earlier
    // rounds stay in the store. The last two rows differ only in the answer: a block that answers
    // null gives the same calendar as no block.
    const Case cases[] = {
        {"2026-06-15", false, nullptr, defaultId},
        {"2026-06-16", true, films, "films"},
        {"2026-06-17", true, nullptr, defaultId},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.day);
        auto editor = presentEditor(showtime((std::string(c.day) + " 19:30").c_str(), 120),
                                    [](const ShowtimeEventEditViewControllerRef&, EKEventEditViewAction) {});
        ASSERT_TRUE(editor);
        int asked = 0;
        // The block takes the editor by reference, not as a shared pointer. The editor holds the
        // block, so an owning capture would make a cycle that keeps the editor alive.
        if (c.setBlock)
            editor->setEventEditViewControllerDefaultCalendarsForNewEventsBlock([&](EKEventEditViewController* e) {
                ++asked;
                EXPECT_EQ(e, editor.get());
                return c.answer;
            });
        EXPECT_EQ(editor->respondsToDefaultCalendarForNewEvents(), c.setBlock);
        EXPECT_EQ(editor->eventEditViewControllerDefaultCalendarForNewEvents(editor.get()) == nullptr, c.answer == nullptr);
        // The direct call just above has already run the block, if there is one. Starting again
        // from 0 makes the next check count only what saving asks.
        asked = 0;
        editor->doneButtonItem()->sendAction();
        EXPECT_EQ(asked, c.setBlock ? 1 : 0);
        auto stored = storedEventsOn(c.day);
        ASSERT_EQ(stored.size(), 1u);
        ASSERT_TRUE(stored[0]->calendar());
        EXPECT_EQ(stored[0]->calendar()->calendarIdentifier(), c.expected);
    }
}

TEST_F(CalendarSheets, OnAPhoneTheRootPresentsTheEditorFullScreen) {
    openWindow(UIUserInterfaceIdiomPhone);
    auto time = showtime("2026-06-15 19:30", 120);
    ASSERT_TRUE(CalendarUtil::presentCalendarSheetForShowtime_fromRect_inView_withCalendarSheetManager(
        time, CGRectMake(10, 10, 40, 40), owner_->view(), owner_));
    auto editor = shownEditor();
    ASSERT_TRUE(editor);
    // The rectangle has no part in this: on a phone the editor covers the screen, so there is no
    // popover and the owner is told nothing.
    EXPECT_EQ(editor->modalPresentationStyle(), UIModalPresentationFullScreen);
    EXPECT_EQ(editor->view()->window(), window_.get());
    EXPECT_EQ(editor->supportedInterfaceOrientations(), UIInterfaceOrientationMaskPortrait);
    EXPECT_FALSE(editor->popover());
    EXPECT_EQ(owner_->calls, 0);

    // The user taps Cancel; the editor dismisses itself.
    UITouchSynthesizer touch(window_);
    // The bar's view for the item exists only once the bar has been laid out, which shownEditor
    // has done.
    UIView* cancel = editor->navigationBar()->viewForItem(editor->cancelButtonItem().get());
    ASSERT_TRUE(cancel);
    touch.tap(centerInWindow(*cancel));
    CAMediaClock::step(UIViewController::kPresentationDuration);
    EXPECT_FALSE(root_->presentedViewController());
    EXPECT_FALSE(editor->view()->window());
    EXPECT_TRUE(storedEventsOn("2026-06-15").empty());
}

TEST_F(CalendarSheets, OnATabletThePopoverPointsRightAndItsOwnerIsToldUntilTheEditorCompletes) {
    struct Case {
        const char* name;
        bool fromBarButtonItem;
        EKEventEditViewAction outcome;
    };
    // Cancel comes first and leaves the store empty, so the second case can expect exactly one
    // event without clearing anything.
    for (const Case& c : {Case{"rectangle in a view, cancel", false, EKEventEditViewActionCanceled},
                          Case{"bar button item, add", true, EKEventEditViewActionSaved}}) {
        SCOPED_TRACE(c.name);
        openWindow(UIUserInterfaceIdiomPad);
        auto time = showtime("2026-06-15 19:30", 120);
        const CGRect rect = CGRectMake(600, 400, 100, 44);
        // The type of the third argument picks the overload. A bar button item is an anchor by
        // itself and gets an empty rectangle; a view needs the rectangle, in its own coordinates.
        ASSERT_TRUE(c.fromBarButtonItem
                        ? CalendarUtil::presentCalendarSheetForShowtime_fromRect_inView_withCalendarSheetManager(
                              time, CGRectZero, shareItem_, owner_)
                        : CalendarUtil::presentCalendarSheetForShowtime_fromRect_inView_withCalendarSheetManager(
                              time, rect, owner_->view(), owner_));
        auto editor = shownEditor();
        ASSERT_TRUE(editor);
        auto popover = owner_->popover_;
        ASSERT_TRUE(popover);
        EXPECT_EQ(owner_->showtime_, time);
        EXPECT_EQ(editor->popover(), popover);
        EXPECT_TRUE(popover->isPopoverVisible());
        // The arrow points right, towards the anchor, so the panel has to lie on the anchor's
        // left. The positions are compared below, so that the direction is not taken on its word.
        EXPECT_EQ(popover->popoverArrowDirection(), UIPopoverArrowDirectionRight);
        EXPECT_FALSE(root_->presentedViewController());
        ASSERT_TRUE(editor->navigationBar()->backgroundColor());
        EXPECT_TRUE(editor->navigationBar()->backgroundColor()->isEqual(Value(UIColor::whiteColor())));
        // The panel sits to the left of its anchor.
        const CGRect panel = popover->panelView()->convertRect_toView(popover->panelView()->bounds(), nullptr);
        // Both anchors are converted to window coordinates like the panel, as the edges could not
        // be compared otherwise.
        const CGRect anchor = c.fromBarButtonItem
                                  ? root_->navigationBar()->viewForItem(shareItem_.get())->convertRect_toView(
                                        root_->navigationBar()->viewForItem(shareItem_.get())->bounds(), nullptr)
                                  : owner_->view()->convertRect_toView(rect, nullptr);
        EXPECT_LE(CGRectGetMaxX(panel), CGRectGetMinX(anchor));

        UITouchSynthesizer touch(window_);
        // A real tap is needed here: typed text goes to the field being edited. It is added at the
        // end, so "A Film" becomes "A Film tonight".
        touch.tap(centerInWindow(*editor->titleField()));
        ASSERT_TRUE(editor->titleField()->isEditing());
        EXPECT_TRUE(UIKeyboard::typeText(" tonight"));
        const auto& item = c.outcome == EKEventEditViewActionSaved ? editor->doneButtonItem() : editor->cancelButtonItem();
        UIView* button = editor->navigationBar()->viewForItem(item.get());
        ASSERT_TRUE(button);
        touch.tap(centerInWindow(*button));
        CAMediaClock::step(UIViewController::kPresentationDuration);
        EXPECT_FALSE(popover->isPopoverVisible());
        EXPECT_FALSE(editor->popover());
        EXPECT_FALSE(owner_->showtime_);
        EXPECT_FALSE(owner_->popover_);
        // Showtime and popover set when the sheet opened, then both cleared when the editor
        // completed: 2 + 2.
        EXPECT_EQ(owner_->calls, 4);
        EXPECT_FALSE(editor->titleField()->isEditing());
        const auto stored = storedEventsOn("2026-06-15");
        if (c.outcome == EKEventEditViewActionSaved) {
            ASSERT_EQ(stored.size(), 1u);
            EXPECT_EQ(stored[0]->title(), "A Film tonight");
        } else {
            EXPECT_TRUE(stored.empty());
        }
        // Both sides let go: the editor does not outlive the sheet.
        std::weak_ptr<ShowtimeEventEditViewController> gone = editor;
        editor.reset();
        popover.reset();
        EXPECT_TRUE(gone.expired());
    }
}

// The editor's "Cancel" and "Add" read clearly on their bar, on both devices, over the application's
// black screens and under its gold window tint, which hardly shows on the editor's light bars (1.2:1
// on the phone, 1.7:1 in the tablet's popover).
TEST_F(CalendarSheets, TheEditorsBarButtonsReadClearlyOnTheirBar) {
    for (UIUserInterfaceIdiom idiom : {UIUserInterfaceIdiomPhone, UIUserInterfaceIdiomPad}) {
        SCOPED_TRACE(idiom == UIUserInterfaceIdiomPhone ? "phone" : "tablet");
        openWindow(idiom);
        // Tint and background are set before the editor opens, so it appears under the same colors
        // as in the application.
        window_->setTintColor(UIColor_PJTheme::appTintColor());
        owner_->view()->setBackgroundColor(UIColor_PJTheme::backgroundColor());
        ASSERT_TRUE(CalendarUtil::presentCalendarSheetForShowtime_fromRect_inView_withCalendarSheetManager(
            showtime("2026-06-15 19:30", 120), CGRectMake(600, 400, 100, 44), owner_->view(), owner_));
        auto editor = shownEditor();
        ASSERT_TRUE(editor);
        // Drawn after the presentation has finished, so the bar's pixels are the final ones and
        // not a step of the animation.
        const CGContextRef& picture = window_->renderIfNeeded();
        for (const auto& [item, title] : {std::pair{editor->cancelButtonItem(), "Cancel"}, std::pair{editor->doneButtonItem(), "Add"}}) {
            // The cast gives null if the bar shows the item as anything but a button, and the
            // title color could not be read then.
            auto* button = dynamic_cast<UIButton*>(editor->navigationBar()->viewForItem(item.get()));
            ASSERT_NE(button, nullptr) << title;
            EXPECT_EQ(button->currentTitle(), title);
            // The bar as drawn, in the button's corner, where no letter reaches.
            const CGPoint corner = button->convertPoint_toView(CGPointMake(1, 1), nullptr);
            // A pixel takes 4 bytes, so the offset is y times the row length plus x times 4.
            // Window points are used as pixel positions, which is right only at one pixel for each
            // point. The bytes are stored blue, green, red, so red is read from p[2] and blue from
            // p[0].
            const uint8_t* p = picture->data() + static_cast<size_t>(corner.y) * picture->bytesPerRow() + static_cast<size_t>(corner.x) * 4;
            const UIColorRef bar = UIColor::colorWithRed_green_blue_alpha(p[2] / 255.0, p[1] / 255.0, p[0] / 255.0, 1);
            // The text color is compared with the bar as it was drawn, not with the color the bar
            // was given, so whatever shows through the bar counts too. Contrast of 4.5:1 is well
            // above what the gold tint would reach.
            EXPECT_GE(color_contrast::contrast(*button->currentTitleColor(), *bar), 4.5) << title;
        }
        // Closes the editor by a tap, which also shows that the button whose color was measured is
        // the one that works.
        UITouchSynthesizer(window_).tap(centerInWindow(*editor->navigationBar()->viewForItem(editor->cancelButtonItem().get())));
        CAMediaClock::step(UIViewController::kPresentationDuration);
        EXPECT_FALSE(editor->view()->window());
    }
}

TEST_F(CalendarSheets, DeniedAccessShowsTheAlertFromTheRootController) {
    openWindow(UIUserInterfaceIdiomPhone);
    EKEventStore::setAccessGranted(false);
    // True even though access is denied: the answer to the access request comes later, so the
    // return value only says that the showtime could become an event.
    ASSERT_TRUE(CalendarUtil::presentCalendarSheetForShowtime_fromRect_inView_withCalendarSheetManager(
        showtime("2026-06-15 19:30", 120), CGRectZero, owner_->view(), owner_));
    std::shared_ptr<UIAlertController> alert;
    // Waits on the root and not on the owner's popover, because the alert is presented in place of
    // the editor.
    ASSERT_TRUE(runMainLoopUntil([&] {
        alert = std::dynamic_pointer_cast<UIAlertController>(root_->presentedViewController());
        return alert != nullptr;
    }));
    EXPECT_EQ(alert->title(), "Calendar Access Required");
    EXPECT_EQ(alert->message(),
              "This app does not have access to add an event to your calendar. You can grant access in Settings > "
              "Privacy > Calendars.");
    ASSERT_EQ(alert->actions().size(), 1u);
    EXPECT_EQ(alert->actions()[0]->title(), "OK");
    // Finishes the alert's appearance before its button is tapped; the second step finishes its
    // dismissal, after which the root must present nothing.
    CAMediaClock::step(UIViewController::kPresentationDuration);
    EXPECT_TRUE(alert->tapActionWithTitle("OK"));
    CAMediaClock::step(UIViewController::kPresentationDuration);
    EXPECT_FALSE(root_->presentedViewController());
    // The owner hears only about popovers. As none was made, it has nothing to clear later.
    EXPECT_EQ(owner_->calls, 0);
    EXPECT_TRUE(storedEventsOn("2026-06-15").empty());
}

}  // namespace
