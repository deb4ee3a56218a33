/*
 * Saves, searches, replaces and removes calendar events through EKEventStore against a real
 * iCalendar file in a temporary folder. Most tests build events with a shared helper at offsets
 * from one fixed moment, save them, and read back titles over a time window, often through a
 * second store on the same file, so that what is checked is the file and not one store's memory.
 * The access setting is static and shared by all stores, so the fixture clears it after each test.
 * Further cases cover refused access, files that cannot be read as a calendar, and two child
 * processes that save into one file at the same time.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Dispatch/Dispatch.h"
#include "EventKit/EKEventStore.h"
#include "Foundation/NSFileManager.h"
#include "Foundation/NSPathUtilities.h"
#include "Foundation/NSThread.h"
#include "Support/HostileFiles.h"
#include "Support/RunLoopTestSupport.h"
#include "Support/TemporaryDirectory.h"
#include "Support/TestChildProcess.h"

namespace {

constexpr double kNoon1970 = 1781550000;  // 2026-06-15 19:00 UTC

NSDate at(double offsetSeconds) { return NSDate::dateWithTimeIntervalSince1970(kNoon1970 + offsetSeconds); }

// Binary mode keeps line endings as they are in the file, so a comparison covers the exact bytes.
// A file that cannot be opened gives an empty string, not an error.
std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class EventStore : public TemporaryDirectoryTest {
protected:
    // Access is a static setting that outlives the store, so a refusal left by one test would make
    // saves fail in the next. Clearing the optional puts back the unset state, in which the other
    // tests can save.
    void TearDown() override { EKEventStore::setAccessGranted(std::nullopt); }

    // The start is in seconds from the fixed moment but the length is in minutes: (3600, 120) runs
    // from 3600 to 10800. A negative length gives an end before the start, which the inverted
    // dates case relies on. The event is only built here; the caller has to save it.
    std::shared_ptr<EKEvent> newEvent(const std::shared_ptr<EKEventStore>& store, const std::string& title,
                                      double start, double minutes) {
        auto event = EKEvent::eventWithEventStore(store);
        event->setTitle(title);
        event->setStartDate(at(start));
        event->setEndDate(at(start + minutes * 60));
        return event;
    }
    // Titles stay in the order the store returned them, and callers compare whole vectors, so
    // these checks cover order as well as content. A search that finds nothing, or is refused,
    // shows up as an empty vector.
    static std::vector<std::string> titlesBetween(const EKEventStore& store, double from, double to) {
        std::vector<std::string> titles;
        auto predicate = store.predicateForEventsWithStartDate_endDate_calendars(at(from), at(to), {});
        for (const auto& e : store.eventsMatchingPredicate(*predicate)) titles.push_back(e->title());
        return titles;
    }
};

TEST_F(EventStore, SavesSearchesAndRemovesAcrossStores) {
    auto store = std::make_shared<EKEventStore>();
    EXPECT_EQ(store->path(), NSApplicationDirectories::documents() + "/Calendar.ics");
    EXPECT_TRUE(titlesBetween(*store, -86400, 86400).empty());  // no file yet

    auto late = newEvent(store, "Late show", 3600, 120);
    late->setLocation("The Rialto, 1 Main St");
    late->setNotes("Row F");
    late->setURL(NSURL::URLWithString("http://127.0.0.1:8642/theaters/7001/"));
    NSError error;
    ASSERT_TRUE(store->saveEvent_span_error(late, EKSpanThisEvent, &error)) << error.localizedDescription();
    EXPECT_FALSE(late->eventIdentifier().empty());
    // Saved after the late show but expected before it in the searches below, so results cannot
    // simply follow the order of saving.
    ASSERT_TRUE(store->saveEvent_span_error(newEvent(store, "Early show", 0, 90), EKSpanThisEvent));
    ASSERT_TRUE(store->saveEvent_span_error(newEvent(store, "Tomorrow", 86400, 90), EKSpanThisEvent));

    // Another store on the same file sees everything, with every field.
    auto other = std::make_shared<EKEventStore>();
    // The window overlaps both shows, 0 to 5400 and 3600 to 10800, although the late one runs past
    // its end at 7200. "Tomorrow" starts at 86400 and stays out.
    EXPECT_EQ(titlesBetween(*other, -60, 7200), (std::vector<std::string>{"Early show", "Late show"}));
    // The early show ends at 5400, exactly where this window begins, and so does not count as
    // overlapping.
    EXPECT_EQ(titlesBetween(*other, 5400, 5401), std::vector<std::string>{"Late show"});  // overlaps, started before
    // Touching is not overlapping at either end: the late show ends at 10800 where the window
    // starts, and "Tomorrow" starts at 86400 where it ends.
    EXPECT_TRUE(titlesBetween(*other, 3600 + 7200, 86400).empty());                       // ends exactly there
    auto read = other->eventWithIdentifier(late->eventIdentifier());
    ASSERT_TRUE(read);
    EXPECT_EQ(read->title(), "Late show");
    EXPECT_EQ(read->location(), "The Rialto, 1 Main St");
    EXPECT_EQ(read->notes(), "Row F");
    ASSERT_TRUE(read->URL());
    EXPECT_EQ(read->URL()->absoluteString(), "http://127.0.0.1:8642/theaters/7001/");
    EXPECT_EQ(read->startDate(), at(3600));
    EXPECT_EQ(read->endDate(), at(3600 + 7200));
    EXPECT_EQ(read->calendar()->calendarIdentifier(), EKEventStore::kDefaultCalendarIdentifier);

    // Saving a stored event replaces it; removing takes it out.
    read->setTitle("Late show, row F");
    ASSERT_TRUE(other->saveEvent_span_error(read, EKSpanThisEvent));
    // The first store has to see a change made through the second, so a search may not answer from
    // events it remembers from its own saves.
    EXPECT_EQ(titlesBetween(*store, -60, 7200), (std::vector<std::string>{"Early show", "Late show, row F"}));
    // This object still has the old title while the file holds the new one, so the stored event
    // must be found by its identifier and not by comparing fields.
    ASSERT_TRUE(store->removeEvent_span_error(late, EKSpanThisEvent));
    EXPECT_EQ(titlesBetween(*other, -60, 86400 * 2), (std::vector<std::string>{"Early show", "Tomorrow"}));
    // The event is already gone, so a second removal has to report failure instead of passing as
    // done.
    EXPECT_FALSE(store->removeEvent_span_error(late, EKSpanThisEvent, &error));
    EXPECT_EQ(error.domain, EKErrorDomain);
    EXPECT_NE(fileText(store->path()).find("BEGIN:VCALENDAR"), std::string::npos);
}

TEST_F(EventStore, TextsOfEveryKindSurviveTheFile) {
    auto store = std::make_shared<EKEventStore>();
    const std::string title = "Comma, semicolon; colon: back\\slash \"quoted\" <b>&amp;</b> été 🎬";
    // The notes contain the lines that close and open an event in the file format. Written without
    // escaping their line breaks, they would cut this event short and start another, which the
    // count of one below would catch. The CRLF comes back as a plain newline, so text is kept
    // except for its line ending style.
    const std::string notes = "line one\nline two\r\nEND:VEVENT\nBEGIN:VEVENT";
    auto event = newEvent(store, title, 0, 60);
    event->setNotes(notes);
    ASSERT_TRUE(store->saveEvent_span_error(event, EKSpanThisEvent));
    const auto events = store->eventsMatchingPredicate(*store->predicateForEventsWithStartDate_endDate_calendars(
        at(-60), at(60), store->calendarsForEntityType(EKEntityTypeEvent)));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]->title(), title);
    EXPECT_EQ(events[0]->notes(), "line one\nline two\nEND:VEVENT\nBEGIN:VEVENT");
}

TEST_F(EventStore, CalendarsFilterSearches) {
    auto store = std::make_shared<EKEventStore>();
    auto work = std::make_shared<EKCalendar>("Work", "Work");
    auto meeting = newEvent(store, "Meeting", 0, 60);
    meeting->setCalendar(work);
    ASSERT_TRUE(store->saveEvent_span_error(meeting, EKSpanThisEvent));
    ASSERT_TRUE(store->saveEvent_span_error(newEvent(store, "Movie", 0, 60), EKSpanThisEvent));
    // The "Work" calendar was never added to the store; it is listed because a saved event names
    // it. With the default calendar that makes two.
    EXPECT_EQ(store->calendarsForEntityType(EKEntityTypeEvent).size(), 2u);
    // Both events cover the same hour, so the calendar alone can tell them apart.
    auto onlyDefault =
        store->predicateForEventsWithStartDate_endDate_calendars(at(-60), at(60), {store->defaultCalendarForNewEvents()});
    const auto found = store->eventsMatchingPredicate(*onlyDefault);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]->title(), "Movie");
}

TEST_F(EventStore, AccessIsASetting) {
    auto store = std::make_shared<EKEventStore>();
    // Saved while the setting is still unset, which gives the refused case below something in the
    // file that a search must hide.
    ASSERT_TRUE(store->saveEvent_span_error(newEvent(store, "Kept", 0, 60), EKSpanThisEvent));
    struct Case {
        bool granted;
        EKAuthorizationStatus status;
    };
    for (const Case c : {Case{false, EKAuthorizationStatusDenied}, Case{true, EKAuthorizationStatusAuthorized}}) {
        SCOPED_TRACE(c.granted);
        EKEventStore::setAccessGranted(c.granted);
        EXPECT_EQ(EKEventStore::authorizationStatusForEntityType(EKEntityTypeEvent), c.status);
        std::atomic<int> answers{0};
        // Both flags start at the opposite of what is expected, so they only pass if the
        // completion has really run and set them.
        std::atomic<bool> answer{!c.granted};
        std::atomic<bool> onMainThread{true};
        store->requestAccessToEntityType_completion(EKEntityTypeEvent, [&](bool granted, std::optional<NSError> error) {
            answer = granted;
            onMainThread = NSThread::isMainThread();
            EXPECT_EQ(error.has_value(), !granted);
            // Counted last, so once the wait below sees 1 the other two values are already stored.
            // The completion captures locals of this loop pass by reference, which is why the pass
            // must not go on before the answer has come.
            ++answers;
        });
        ASSERT_TRUE(runMainLoopUntil([&] { return answers.load() == 1; }));
        EXPECT_EQ(answer.load(), c.granted);
        EXPECT_FALSE(onMainThread.load());
        NSError error;
        EXPECT_EQ(store->saveEvent_span_error(newEvent(store, "New", 0, 60), EKSpanThisEvent, &error), c.granted);
        if (!c.granted) {
            EXPECT_EQ(error.code, EKErrorEventStoreNotAuthorized);
        }
        // With access refused the search comes back empty although "Kept" is in the file; with
        // access granted it finds events again.
        EXPECT_EQ(titlesBetween(*store, -60, 60).empty(), !c.granted);
    }
}

TEST_F(EventStore, AnUnreadableFileIsNeverOverwritten) {
    auto store = std::make_shared<EKEventStore>();
    const std::string broken = "this is not a calendar\n";
    // Nothing has been saved yet, so the documents folder may not exist, and an output stream does
    // not create folders.
    ASSERT_TRUE(NSFileManager::defaultManager()->createDirectoryAtPath_withIntermediateDirectories_attributes_error(
        NSApplicationDirectories::documents(), true, {}));
    {
        std::ofstream out(store->path(), std::ios::binary);
        out << broken;
    }
    EXPECT_TRUE(titlesBetween(*store, -60, 60).empty());
    NSError error;
    // A save has to read the existing events before it writes. Taking a file it cannot parse for
    // an empty calendar would replace the user's data with one new event.
    EXPECT_FALSE(store->saveEvent_span_error(newEvent(store, "New", 0, 60), EKSpanThisEvent, &error));
    EXPECT_EQ(error.code, EKErrorCalendarFileUnreadable);
    EXPECT_EQ(fileText(store->path()), broken);

    // So is what is no regular file, or is too large: refused at once, and left in place.
    for (const HostileFile kind : allHostileFiles()) {
        SCOPED_TRACE(nameOf(kind));
        placeHostileFile(kind, store->path());
        // The type is taken without following links, so a planted link is recorded as a link and a
        // later swap for a regular file would be noticed.
        const auto planted = std::filesystem::symlink_status(store->path()).type();
        // Starting values that must change: the search has to empty the list and the save has to
        // return false.
        std::vector<std::string> titles = {"?"};
        bool saved = true;
        // Opening something like a FIFO can block until its other end is opened, so both the
        // search and the save run under a check that they return.
        ASSERT_TRUE(endsWithoutWaiting(store->path(), [&] {
            titles = titlesBetween(*store, -60, 60);
            saved = store->saveEvent_span_error(newEvent(store, "New", 0, 60), EKSpanThisEvent, &error);
        }));
        EXPECT_TRUE(titles.empty());
        EXPECT_FALSE(saved);
        EXPECT_EQ(error.code, EKErrorCalendarFileUnreadable);
        EXPECT_EQ(std::filesystem::symlink_status(store->path()).type(), planted);
    }
    std::filesystem::remove_all(store->path());

    // An event that ends before it starts is refused.
    std::remove(store->path().c_str());
    // Minus ten minutes puts the end 600 seconds before the start. The path was cleared first, so
    // the dates are the reason for the refusal and not an unreadable file.
    EXPECT_FALSE(store->saveEvent_span_error(newEvent(store, "Backwards", 0, -10), EKSpanThisEvent, &error));
    EXPECT_EQ(error.code, EKErrorDatesInverted);
}

}  // namespace

namespace {
// Shared by the child that saves and the parent that counts, so the expected total and the search
// window follow any change here.
constexpr int kCalendarProcessSaves = 100;
}  // namespace

// Run by the test below in a process of its own: saves its events one by one into the calendar file.
TEST(EventStoreProcess, SaverWhenStartedByTheTwoProcessTest) {
    // The variable carries the file path and also marks the process as a child. In an ordinary run
    // of the whole suite it is unset and the test skips itself.
    const char* path = std::getenv("MB_CALENDAR_CHILD_FILE");
    if (!path) GTEST_SKIP() << "only runs as a child of TwoProcessesSavingAtOnceKeepEveryEvent";
    const std::string name = testChildName();
    auto store = std::make_shared<EKEventStore>(path);
    bool saved = waitAtStartLine();
    // Stops at the first failed save, or saves nothing if the start line was not reached; either
    // way the process exits with 1.
    for (int i = 0; i < kCalendarProcessSaves && saved; ++i) {
        auto event = EKEvent::eventWithEventStore(store);
        event->setTitle(name + " " + std::to_string(i));
        // Each event has its own minute: number 99 runs from 5940 to 5970, inside the parent's
        // window, which ends at 6000.
        event->setStartDate(at(i * 60));
        event->setEndDate(at(i * 60 + 30));
        saved = store->saveEvent_span_error(event, EKSpanThisEvent);
    }
    // _Exit runs no exit handlers or destructors and need not flush the streams, so buffered
    // output is written out first. The exit code is how the parent learns of a failed save.
    std::fflush(nullptr);
    std::_Exit(saved ? 0 : 1);
}

// Two processes save events into one calendar file at the same moments: none is lost.
TEST_F(EventStore, TwoProcessesSavingAtOnceKeepEveryEvent) {
    const std::string path = pathFor("Calendar.ics");
    const std::vector<std::string> environment{"MB_CALENDAR_CHILD_FILE=" + path};
    auto children = startChildrenTogether("EventStoreProcess.SaverWhenStartedByTheTwoProcessTest", pathFor("start"),
                                          {{"first", environment}, {"second", environment}});
    ASSERT_EQ(children.size(), 2u);
    // Both children must have ended before the file is read, or events still on their way would
    // look lost.
    for (auto& child : children) EXPECT_EQ(child->wait(), 0);

    const std::vector<std::string> titles = titlesBetween(EKEventStore(path), -60, kCalendarProcessSaves * 60);
    // The count of 200 would also show an event stored twice; the search by title below tells
    // which ones are missing, from "first 0" to "second 99".
    EXPECT_EQ(titles.size(), 2u * kCalendarProcessSaves);
    std::vector<std::string> lost;
    for (const char* name : {"first", "second"})
        for (int i = 0; i < kCalendarProcessSaves; ++i)
            if (std::find(titles.begin(), titles.end(), std::string(name) + " " + std::to_string(i)) == titles.end())
                lost.push_back(std::string(name) + " " + std::to_string(i));
    EXPECT_TRUE(lost.empty()) << lost.size() << " lost, the first " << (lost.empty() ? "" : lost.front());
}
