// Worker threads build and sort theaters documents while the device's place and the favourite
// theaters change under them, as the showtime commands do while the user moves. Run under
// ThreadSanitizer in CI: the checks catch lists out of order, the sanitizer catches the races.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "ContentHost/FeedContext.h"
#include "CoreLocation/CLPlacemark.h"
#include "EventKit/EKEventStore.h"
#include "LocationDateManager.h"
#include "MovieFavorites.h"
#include "Support/TemporaryDirectory.h"
#include "TheaterBuilder.h"

namespace {

// Six threads of 40 rounds make 240 builds in the first test; the second test uses the thread
// count only.
constexpr int kTheaterThreads = 6;
constexpr int kTheaterRounds = 40;

// Builds a feed of 15 theaters with ids 7000 to 7014. Names repeat after every five, so sorting
// meets equal names, and latitudes run from 0.00 to 0.14 on one meridian, so the order by distance
// depends on where the device is.
std::string document() {
    Value::Array theaters;
    for (int i = 0; i < 15; ++i) {
        Value::Array times;
        for (const char* time : {"12:15 AM", "7:30 PM", "1:00 PM", "10:45 PM"}) {
            times.push_back(Value::dictionary({{"time", time}, {"is_bargain", i % 2 == 0}}));
        }
        theaters.push_back(Value::dictionary(
            {{"id", std::to_string(7000 + i)},
             {"name", "Theater &amp; " + std::to_string(i % 5)},
             {"lat", std::to_string(0.01 * i)},
             {"long", "0"},
             {"show_date", "2026-06-15"},
             {"now_showing", Value::array({Value::dictionary({{"film_id", "2000" + std::to_string(i % 3)},
                                                              {"title", "Film 3D"},
                                                              {"times", Value(times)},
                                                              {"showtime_dates", Value::array({"2026-06-15"})}})})}}));
    }
    // The theaters array is itself the single page of a single section, hence the nested arrays.
    return FeedJSON(Value::array({Value::dictionary({{"pages", Value::array({Value(theaters)})}})}));
}

// Workers parse and sort the same text while one more thread keeps changing the place and
// reinstalling the favourites lookup. The order by distance may differ from build to build, so the
// checks cover only what holds for every place: the theater count, the films in each, and
// favourites first.
TEST(TheaterStress, BuildingAndSortingWhileThePlaceChanges) {
    const std::string text = document();
    std::atomic<bool> done{false};
    std::atomic<int> badLists{0};
    // Captures nothing, so copies of it can be called from several threads without sharing state.
    auto favorites = [](std::string_view uid) { return uid == "7003" || uid == "7011"; };
    LocationDateManager::sharedInstance();  // made on the main thread, as the launch does
    // Installed before any worker starts, so the first build already knows the favourites. The
    // mover later installs the same function again, which changes the stored lookup but not the
    // expected result.
    setFavoriteTheaterLookup(favorites);
    std::vector<std::thread> workers;
    for (int t = 0; t < kTheaterThreads; ++t) {
        workers.emplace_back([&] {
            for (int round = 0; round < kTheaterRounds; ++round) {
                // With a limit of 0 the whole list is expected, as the next check requires.
                const auto theaters = TheaterBuilder::buildTheaters_limit_sort(text, 0, true);
                if (theaters.size() != 15) ++badLists;
                // Favourites always lead, whatever the distances were at the time.
                bool seenOther = false;
                for (const auto& theater : theaters) {
                    const bool favorite = theater->uid() == "7003" || theater->uid() == "7011";
                    // A favourite after any other theater is out of order: 7003, 7011, 7000
                    // passes, while 7003, 7000, 7011 counts one bad list.
                    if (favorite && seenOther) ++badLists;
                    seenOther = seenOther || !favorite;
                    if (theater->nowShowing()->count() != 1) ++badLists;
                }
            }
        });
    }
    std::thread mover([&done, favorites] {
        for (int i = 0; !done.load(); ++i) {
            auto manager = LocationDateManager::sharedInstance();
            // Every third step takes the place away. The others move it between latitudes 0 and
            // 0.098, so the nearest theater ranges from 7000 to 7010.
            manager->setCurrentLocation(i % 3 == 0 ? nullptr
                                                   : std::make_shared<CLPlacemark>(
                                                         CLLocation::initWithLatitude_longitude(0.002 * (i % 50), 0),
                                                         CLPlacemark::Fields{}));
            setFavoriteTheaterLookup(favorites);
            std::this_thread::yield();
        }
    });
    // The workers are joined before done is set, so the place keeps changing until the last build
    // ends. The mover must be joined before the resets below, or it could put a place or the
    // lookup back after them.
    for (auto& worker : workers) worker.join();
    done = true;
    mover.join();
    LocationDateManager::sharedInstance()->setCurrentLocation(nullptr);
    LocationDateManager::setSharedInstance(nullptr);
    setFavoriteTheaterLookup(nullptr);
    EXPECT_EQ(badLists.load(), 0);
}

// Each thread saves ten events through a store of its own, so the writers meet in the stored
// calendar and not in one shared object.
TEST(TheaterStress, StoresOnOneCalendarFile) {
    TemporaryDirectory directory;
    std::vector<std::thread> writers;
    for (int t = 0; t < kTheaterThreads; ++t) {
        writers.emplace_back([t] {
            auto store = std::make_shared<EKEventStore>();
            for (int i = 0; i < 10; ++i) {
                auto event = EKEvent::eventWithEventStore(store);
                event->setTitle("Show " + std::to_string(t) + "." + std::to_string(i));
                // Starts are a minute apart and the same in every thread, so events of different
                // threads coincide in time and differ by title, such as "Show 3.7".
                event->setStartDate(NSDate::dateWithTimeIntervalSince1970(1781550000 + 60.0 * i));
                event->setEndDate(event->startDate().dateByAddingTimeInterval(3600));
                EXPECT_TRUE(store->saveEvent_span_error(event, EKSpanThisEvent));
            }
        });
    }
    for (auto& writer : writers) writer.join();
    // Read back through a new store: if one writer had overwritten another's events, fewer than 6
    // x 10 = 60 would be found.
    auto store = std::make_shared<EKEventStore>();
    auto all = store->predicateForEventsWithStartDate_endDate_calendars(NSDate::distantPast(), NSDate::distantFuture(), {});
    EXPECT_EQ(store->eventsMatchingPredicate(*all).size(), static_cast<size_t>(kTheaterThreads * 10));
}

}  // namespace
