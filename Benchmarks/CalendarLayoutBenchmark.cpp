// Scrolling the tablet's release calendar: 52 date columns of 30 posters laid out by the calendar's
// own layout (sticky header row, column separators, the tinted current week, invalidated at every
// bounds change), scrolled through its whole width at 20 points a frame with layout and cell
// configuration every frame. Beside it, the baseline: the same groups and cells placed by the
// movie list's horizontal flow layout, scrolled through its width the same way. The goal: the
// calendar costs at most twice the flow layout per frame.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "BasicDetails.h"
#include "CalendarCollectionView_iPad.h"
#include "Foundation/NSDate.h"
#include "MovieSummary.h"
#include "QuartzCore/CAMediaClock.h"
#include "UIKit/UIDeviceSettings.h"
#include "UIKit/UIScreen.h"
#include "UIKit/UIWindow.h"

namespace {

constexpr int kColumns = 52;
constexpr int kPostersPerColumn = 30;
constexpr CGFloat kStep = 20;  // points a frame

CalendarGroups weeksOfReleases() {
    CalendarGroups groups;
    const NSDate start = NSDate::date();
    for (int week = 0; week < kColumns; ++week) {
        CalendarGroup group{start.dateByAddingTimeInterval(week * 7 * 86400.0), {}};
        for (int i = 0; i < kPostersPerColumn; ++i) {
            auto movie = std::make_shared<MovieSummary>();
            movie->setUid(std::to_string(week * 100 + i));
            movie->setTitle("Release " + std::to_string(week) + "." + std::to_string(i));
            movie->setDetails(std::make_shared<BasicDetails>());
            group.movies.push_back(movie);
        }
        groups.push_back(std::move(group));
    }
    return groups;
}

struct Calendars {
    std::shared_ptr<UIWindow> window;
    std::shared_ptr<CalendarCollectionView_iPad> columns;
    std::shared_ptr<CalendarCollectionView> flow;

    Calendars() {
        CAMediaClock::setFrozen(true);
        UIDeviceSettings::setIdiom(UIUserInterfaceIdiomPad);
        UIScreen::mainScreen()->setScale(2);
        window = std::make_shared<UIWindow>(CGRectMake(0, 0, 1024, 768));
        window->makeKeyAndVisible();
        const auto groups = weeksOfReleases();
        columns = MovieSummaryCollectionView::create<CalendarCollectionView_iPad>(window->bounds());
        columns->setStyle(MovieSummaryCollectionViewStyleCalendar);
        columns->setCalendarGroups(groups);
        flow = MovieSummaryCollectionView::create<CalendarCollectionView>(window->bounds());
        flow->setStyle(MovieSummaryCollectionViewStyleCalendar);
        flow->setCalendarGroups(groups);
        for (const auto& view : {std::static_pointer_cast<UIView>(columns), std::static_pointer_cast<UIView>(flow)}) {
            window->addSubview(view);
            view->layoutIfNeeded();
        }
    }
};

Calendars& calendars() {
    static auto* c = new Calendars();
    return *c;
}

void scrollAcross(benchmark::State& state, UICollectionView& view) {
    const CGFloat end = view.maximumContentOffset().x;
    int64_t frames = 0;
    for (auto _ : state) {
        for (CGFloat x = 0; x <= end; x += kStep, ++frames) {
            view.setContentOffset({x, 0});
            view.layoutIfNeeded();
        }
        benchmark::DoNotOptimize(view.visibleCells().size());
    }
    state.counters["frames"] = benchmark::Counter(double(frames), benchmark::Counter::kAvgIterations);
    state.counters["per_frame"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_Calendar_ColumnsLayout(benchmark::State& state) { scrollAcross(state, *calendars().columns); }
BENCHMARK(BM_Calendar_ColumnsLayout)->Unit(benchmark::kMillisecond);

void BM_Calendar_FlowLayoutBaseline(benchmark::State& state) { scrollAcross(state, *calendars().flow); }
BENCHMARK(BM_Calendar_FlowLayoutBaseline)->Unit(benchmark::kMillisecond);

}  // namespace
