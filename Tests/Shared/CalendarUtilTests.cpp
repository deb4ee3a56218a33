#include <gtest/gtest.h>

#include "CalendarUtil.h"
#include "Foundation/NSDateFormatter.h"
#include "Foundation/NSThread.h"
#include "ModelTestSupport.h"
#include "Support/RunLoopTestSupport.h"
#include "Support/TemporaryDirectory.h"
#include "Theater.h"

namespace {

class CalendarEvents : public ModelTest {
protected:
    void TearDown() override {
        EKEventStore::setAccessGranted(std::nullopt);
        ModelTest::TearDown();
    }

    // Local time "yyyy-MM-dd HH:mm" in Los Angeles.
    static NSDate local(const char* text) {
        NSDateFormatter formatter;
        formatter.setDateFormat("yyyy-MM-dd HH:mm");
        return formatter.dateFromString(text).value();
    }
    static std::string localText(NSDate date) {
        NSDateFormatter formatter;
        formatter.setDateFormat("yyyy-MM-dd HH:mm");
        return formatter.stringFromDate(date);
    }

    // A showtime of a movie with that run time at a theater (kept alive by the test).
    std::shared_ptr<Showtime> showtime(const char* start, int32_t runtimeMinutes, const std::string& theaterName = "The Rialto",
                                       const std::string& title = "A Film") {
        auto summary = std::make_shared<MovieSummary>();
        summary->setTitle(title);
        auto details = std::make_shared<BasicDetails>();
        details->setRuntimeMinutes(runtimeMinutes);
        summary->setDetails(details);
        auto showing = std::make_shared<MovieShowing>();
        showing->setUid("100");
        showing->setSummary(summary);
        auto time = std::make_shared<Showtime>();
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
        theaters_.push_back(theater);
        showings_.push_back(showing);
        return time;
    }

    // Runs the add-to-calendar flow and answers the event handed to the presentation.
    std::shared_ptr<EKEvent> present(const std::shared_ptr<Showtime>& time) {
        std::shared_ptr<EKEvent> presented;
        bool onMain = false;
        EXPECT_TRUE(CalendarUtil::presentCalendarSheetForShowtime_presentation_alert(
            time,
            [&](std::shared_ptr<EKEventStore>, std::shared_ptr<EKEvent> event) {
                presented = event;
                onMain = NSThread::isMainThread();
            },
            [](const CalendarAccessAlert&) { ADD_FAILURE() << "no alert expected"; }));
        EXPECT_TRUE(runMainLoopUntil([&] { return presented != nullptr; }));
        EXPECT_TRUE(onMain);
        return presented;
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
        EXPECT_EQ(event->calendar(), store->defaultCalendarForNewEvents());
    }
}

TEST_F(CalendarEvents, TheSameShowtimeOpensTheEventAlreadyAdded) {
    auto first = present(showtime("2026-06-15 19:30", 120));
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->eventIdentifier().empty());  // new: the editor would add it
    ASSERT_TRUE(std::make_shared<EKEventStore>()->saveEvent_span_error(first, EKSpanThisEvent));

    auto again = present(showtime("2026-06-15 19:30", 120));
    EXPECT_EQ(again->eventIdentifier(), first->eventIdentifier());

    // The same movie and time at another theater is another event.
    auto elsewhere = present(showtime("2026-06-15 19:30", 120, "The Bijou"));
    EXPECT_TRUE(elsewhere->eventIdentifier().empty());
    // So are another movie, or another start, at the same theater.
    EXPECT_TRUE(present(showtime("2026-06-15 19:30", 120, "The Rialto", "Another Film"))->eventIdentifier().empty());
    EXPECT_TRUE(present(showtime("2026-06-15 19:45", 120))->eventIdentifier().empty());
}

TEST_F(CalendarEvents, EventsWithoutLocationMatchEachOther) {
    auto store = std::make_shared<EKEventStore>();
    auto time = showtime("2026-06-15 19:30", 120);
    theaters_.clear();  // the theater is gone (the showing is kept): no location
    auto event = CalendarUtil::eventForShowtime_inStore(*time, store);
    ASSERT_TRUE(event);
    EXPECT_EQ(event->location(), "");
    ASSERT_TRUE(store->saveEvent_span_error(event, EKSpanThisEvent));
    auto second = CalendarUtil::eventForShowtime_inStore(*showtime("2026-06-15 19:30", 120), store);
    EXPECT_TRUE(second->eventIdentifier().empty());  // a location now, the stored one has none
    theaters_.clear();
    EXPECT_EQ(CalendarUtil::eventForShowtime_inStore(*time, store)->eventIdentifier(), event->eventIdentifier());
}

TEST_F(CalendarEvents, DeniedAccessShowsTheAlert) {
    EKEventStore::setAccessGranted(false);
    std::optional<CalendarAccessAlert> shown;
    bool onMain = false;
    ASSERT_TRUE(CalendarUtil::presentCalendarSheetForShowtime_presentation_alert(
        showtime("2026-06-15 19:30", 120),
        [](std::shared_ptr<EKEventStore>, std::shared_ptr<EKEvent>) { ADD_FAILURE() << "no editor expected"; },
        [&](const CalendarAccessAlert& alert) {
            shown = alert;
            onMain = NSThread::isMainThread();
        }));
    ASSERT_TRUE(runMainLoopUntil([&] { return shown.has_value(); }));
    EXPECT_TRUE(onMain);
    EXPECT_EQ(shown->title, "Calendar Access Required");
    EXPECT_EQ(shown->message,
              "This app does not have access to add an event to your calendar. You can grant access in Settings > "
              "Privacy > Calendars.");
    EXPECT_EQ(shown->buttonTitle, "OK");
}

TEST_F(CalendarEvents, AShowtimeWithoutStartIsNoEvent) {
    auto store = std::make_shared<EKEventStore>();
    auto time = showtime(nullptr, 120);
    EXPECT_FALSE(CalendarUtil::newEventForShowtime_inStore(*time, store));
    bool called = false;
    EXPECT_FALSE(CalendarUtil::presentCalendarSheetForShowtime_presentation_alert(
        time, [&](auto, auto) { called = true; }, [&](const CalendarAccessAlert&) { called = true; }));
    auto orphan = std::make_shared<Showtime>();
    orphan->setTime(NSDate::date());
    EXPECT_FALSE(CalendarUtil::newEventForShowtime_inStore(*orphan, store));  // no showing, no movie
    runMainLoopUntil([] { return false; }, 0.05);
    EXPECT_FALSE(called);
}

}  // namespace
