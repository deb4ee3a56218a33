// A phone-size list of 200 theaters that show one movie, each row with the movie's showings drawn
// as timelines on one scale (two or three showings, up to eight showtimes a theater), scrolled
// through its full length one frame at a time with layout and drawing every frame; beside the same
// table with plain theater rows (name, address and distance only). The goal: a frame of the
// timelines (`per_frame`) costs at most three times a frame of the plain rows (the timeline list is
// longer, so a whole pass has more frames).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "BasicDetails.h"
#include "BenchmarkRuns.h"
#include "Foundation/NSCalendar.h"
#include "LocationDateManager.h"
#include "MovieShowing.h"
#include "MovieShowings.h"
#include "MovieSummary.h"
#include "QuartzCore/CAMediaClock.h"
#include "ShowtimesView.h"
#include "Theater.h"
#include "TheaterAddress.h"
#include "TheaterTableViewCell.h"
#include "UIKit/UIScreen.h"
#include "UIKit/UIWindow.h"

namespace {
// Run once, 20 theaters: still several screens of rows to scroll through.
const int kTheaters = BenchmarkRuns::workload(200, 20);
constexpr CGFloat kStep = 20;  // points a frame: a brisk scroll (1,200 points a second)

std::shared_ptr<MovieShowing> makeShowing(const std::shared_ptr<MovieSummary>& movie, NSDate midnight, int first, int count,
                                          const std::string& format) {
    auto showing = std::make_shared<MovieShowing>();
    showing->setUid(format + std::to_string(first));
    showing->setSummary(movie);
    showing->setSpecialNotes(format);
    std::vector<std::shared_ptr<Showtime>> times;
    for (int i = 0; i < count; ++i) {
        auto showtime = std::make_shared<Showtime>();
        showtime->setTime(NSDate(midnight.timeIntervalSinceReferenceDate() + (first + 150 * i) * 60.0));
        showtime->setIsBargain(i == 0);
        showtime->setShowing(showing);
        times.push_back(showtime);
    }
    showing->setTimes(times);
    return showing;
}

Theaters makeTheaters(NSDate midnight) {
    auto details = std::make_shared<BasicDetails>();
    details->setRuntimeMinutes(118);
    auto movie = std::make_shared<MovieSummary>();
    movie->setUid("m1");
    movie->setTitle("A Film");
    movie->setDetails(details);
    Theaters theaters;
    for (int i = 0; i < kTheaters; ++i) {
        auto theater = std::make_shared<Theater>();
        theater->setUid("t" + std::to_string(i));
        theater->setName("Theater " + std::to_string(i + 1));
        auto address = std::make_shared<TheaterAddress>();
        address->setStreetAddress(std::to_string(100 + i) + " Main Street");
        address->setCity("Vantor City");
        theater->setAddress(address);
        std::vector<std::shared_ptr<MovieShowing>> showings{makeShowing(movie, midnight, 600 + (i % 5) * 10, 4, "Digital"),
                                                            makeShowing(movie, midnight, 690 + (i % 3) * 15, 3, "IMAX 3D")};
        if (i % 2) showings.push_back(makeShowing(movie, midnight, 780, 1, "Open Caption"));
        auto all = std::make_shared<MovieShowings>();
        all->setShowings(showings);
        theater->setNowShowing(all);
        theaters.push_back(theater);
    }
    return theaters;
}

// The same theaters as plain 62-point rows.
class PlainTheaters : public UITableViewDataSource, public UITableViewDelegate {
public:
    explicit PlainTheaters(Theaters theaters) : theaters_(std::move(theaters)) {}
    int64_t tableView_numberOfRowsInSection(UITableView*, int64_t) override { return kTheaters; }
    UITableViewCellRef tableView_cellForRowAtIndexPath(UITableView* table, const NSIndexPath& path) override {
        auto cell = std::static_pointer_cast<TheaterTableViewCell>(table->dequeueReusableCellWithIdentifier_forIndexPath("Cell", path));
        cell->setTheater(theaters_[size_t(path.row)]);
        return cell;
    }
    CGFloat tableView_heightForRowAtIndexPath(UITableView*, const NSIndexPath&) override { return TheaterTableViewCell::kHeight; }

private:
    Theaters theaters_;
};

struct Lists {
    std::shared_ptr<UIWindow> timelineWindow, plainWindow;
    std::shared_ptr<ShowtimesView> timelines;
    std::shared_ptr<UITableView> plain;
    std::shared_ptr<PlainTheaters> plainSource;

    Lists() {
        CAMediaClock::setFrozen(true);
        UIScreen::mainScreen()->setScale(2);
        auto manager = std::make_shared<LocationDateManager>();
        LocationDateManager::setSharedInstance(manager);
        const NSDate midnight = NSCalendar::currentCalendar()->startOfDayForDate(NSDate::date());
        manager->setDate(midnight);
        const Theaters theaters = makeTheaters(midnight);

        timelineWindow = std::make_shared<UIWindow>(CGRectMake(0, 0, 375, 667));
        auto movie = std::make_shared<MovieSummary>();
        timelines = ShowtimesView::create(timelineWindow->bounds(), movie);
        timelines->setTheaters(theaters);
        timelineWindow->addSubview(timelines);

        plainWindow = std::make_shared<UIWindow>(CGRectMake(0, 0, 375, 667));
        plain = std::make_shared<UITableView>(plainWindow->bounds());
        plain->registerClass_forCellReuseIdentifier<TheaterTableViewCell>("Cell");
        plainSource = std::make_shared<PlainTheaters>(theaters);
        plain->setDataSource(plainSource);
        plain->setDelegate(plainSource);
        plainWindow->addSubview(plain);
    }
};

Lists& lists() {
    static auto* l = new Lists();
    return *l;
}

// One pass from the top to the bottom, a frame at a time: layout and drawing.
void scrollThrough(benchmark::State& state, UITableView& table, UIWindow& window) {
    // Only the window on screen draws: each pass shows its own.
    window.makeKeyAndVisible();
    table.layoutIfNeeded();
    window.renderIfNeeded();
    const CGFloat end = table.contentSize().height - table.bounds().size.height;
    int64_t frames = 0;
    for (auto _ : state) {
        for (CGFloat y = 0; y <= end; y += kStep, ++frames) {
            table.setContentOffset({0, y});
            table.layoutIfNeeded();
            benchmark::DoNotOptimize(window.renderIfNeeded().get());
        }
    }
    state.counters["frames"] = benchmark::Counter(double(frames), benchmark::Counter::kAvgIterations);
    state.counters["per_frame"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_ShowtimesList_ScrollTimelines(benchmark::State& state) {
    Lists& l = lists();
    scrollThrough(state, *l.timelines, *l.timelineWindow);
}
BENCHMARK(BM_ShowtimesList_ScrollTimelines)->Unit(benchmark::kMillisecond);

void BM_ShowtimesList_ScrollPlainTheaterRows(benchmark::State& state) {
    Lists& l = lists();
    scrollThrough(state, *l.plain, *l.plainWindow);
}
BENCHMARK(BM_ShowtimesList_ScrollPlainTheaterRows)->Unit(benchmark::kMillisecond);
}  // namespace
