// The costs that decide how date code is written: a kept formatter against one made per call
// (why the texts keep formatters per thread), reading feed dates, and calendar fields.
#include <benchmark/benchmark.h>

#include <memory>

#include "Foundation/NSCalendar.h"
#include "Foundation/NSDateFormatter.h"
#include "Foundation/NSLocale.h"
#include "Foundation/NSTimeZone.h"

namespace {

// Built by the lambda on the first call and kept until the program ends, so later calls skip the
// setup and the returned reference stays valid.
NSDateFormatter& feedFormatter() {
    static const auto formatter = [] {
        auto f = std::make_shared<NSDateFormatter>();
        // A fixed locale and zone keep the result independent of the machine's settings.
        f->setLocale(NSLocale::systemLocale());
        f->setTimeZone(NSTimeZone::timeZoneWithName("America/New_York"));
        f->setDateFormat("yyyy-MM-dd");
        return f;
    }();
    return *formatter;
}

// 2016-06-15 23:05 UTC, which is 19:05 the same day in New York.
const NSDate kDate = NSDate::dateWithTimeIntervalSince1970(1466031900);

void FormatWithKeptFormatter(benchmark::State& state) {
    NSDateFormatter& f = feedFormatter();
    // DoNotOptimize keeps the compiler from dropping a call whose result is unused.
    for (auto _ : state) benchmark::DoNotOptimize(f.stringFromDate(kDate));
}
BENCHMARK(FormatWithKeptFormatter);

void FormatWithNewFormatterEachCall(benchmark::State& state) {
    for (auto _ : state) {
        // Construction, configuration and destruction all fall inside the timed loop, so nothing
        // carries over between iterations.
        NSDateFormatter f;
        f.setLocale(NSLocale::systemLocale());
        f.setDateFormat("yyyy-MM-dd");
        benchmark::DoNotOptimize(f.stringFromDate(kDate));
    }
}
BENCHMARK(FormatWithNewFormatterEachCall);

// The text names no zone, so the formatter's applies: midnight in New York that day is 04:00 UTC.
void ParseFeedDate(benchmark::State& state) {
    NSDateFormatter& f = feedFormatter();
    for (auto _ : state) benchmark::DoNotOptimize(f.dateFromString("2016-06-15"));
}
BENCHMARK(ParseFeedDate);

void RelativeDay(benchmark::State& state) {
    NSDateFormatter f;
    f.setDateStyle(NSDateFormatterMediumStyle);
    f.setDoesRelativeDateFormatting(true);
    // Read once, so the loop times formatting alone and not the clock.
    const NSDate now = NSDate::date();
    for (auto _ : state) benchmark::DoNotOptimize(f.stringFromDate(now));
}
BENCHMARK(RelativeDay);

void CalendarComponentsAndStartOfDay(benchmark::State& state) {
    // Fetched before the loop, which leaves the lookup untimed.
    auto calendar = NSCalendar::currentCalendar();
    for (auto _ : state) {
        benchmark::DoNotOptimize(calendar->components_fromDate(
            NSCalendarUnitYear | NSCalendarUnitMonth | NSCalendarUnitDay | NSCalendarUnitWeekday, kDate));
        benchmark::DoNotOptimize(calendar->startOfDayForDate(kDate));
    }
}
BENCHMARK(CalendarComponentsAndStartOfDay);

}  // namespace
