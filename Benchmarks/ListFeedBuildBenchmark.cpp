// Building the just-added list feed of a 10,000-movie sample catalogue into movie summaries, beside
// simdjson's bare parse of the same bytes. The parts show where the time goes: parsing into Value,
// then building the (at most 100) summaries a list keeps, and what building every entry would cost.
#include <benchmark/benchmark.h>
#include <simdjson.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "ContentHost/CatalogueGenerator.h"
#include "ContentHost/ContentHostOptions.h"
#include "ContentHost/MovieEntryWriter.h"
#include "AppSettings.h"
#include "Foundation/NSJSONSerialization.h"
#include "MovieSummaryBuilder.h"

namespace {

// The just-added document without the host's length cut: every movie, newest trailer first.
const std::string& feed() {
    static const std::string text = [] {
        std::string error;
        auto source = CatalogueSource::load(ContentHostOptions::defaultRoot() + "/data", &error);
        if (!source) {
            std::fprintf(stderr, "catalogue source: %s\n", error.c_str());
            std::abort();
        }
        const Catalogue catalogue = CatalogueGenerator(*source).generate(10'000, 10);
        const auto day = ServeDay::forDate(NSDate::date());
        const FeedContext context{catalogue, *day, AppSettings::contentHostRoot()};
        std::vector<const CatalogueMovie*> movies;
        for (const CatalogueMovie& m : catalogue.movies()) movies.push_back(&m);
        std::stable_sort(movies.begin(), movies.end(),
                         [](const auto* a, const auto* b) { return a->addedDay > b->addedDay; });
        Value::Array entries;
        for (const CatalogueMovie* m : movies) entries.push_back(MovieEntryWriter::entry(context, *m));
        return FeedJSON(Value(std::move(entries)));
    }();
    return text;
}

void BM_SimdjsonBareParse(benchmark::State& state) {
    const std::string& text = feed();
    simdjson::dom::parser parser;
    const simdjson::padded_string padded(text);
    for (auto _ : state) {
        simdjson::dom::element doc;
        if (parser.parse(padded).get(doc)) state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(doc);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    state.counters["MB"] = static_cast<double>(text.size()) / 1e6;
}
BENCHMARK(BM_SimdjsonBareParse)->Unit(benchmark::kMillisecond);

// The whole build the list command runs: text to at most 100 summaries.
void BM_BuildThumbnails(benchmark::State& state) {
    const std::string& text = feed();
    for (auto _ : state) {
        auto summaries = MovieSummaryBuilder::buildThumbnails(text);
        benchmark::DoNotOptimize(summaries);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_BuildThumbnails)->Unit(benchmark::kMillisecond);

// Its first part: the parse into Value.
void BM_ParseIntoValue(benchmark::State& state) {
    const std::string& text = feed();
    for (auto _ : state) {
        auto parsed = NSJSONSerialization::JSONObjectWithData_options_error(text);
        benchmark::DoNotOptimize(parsed);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseIntoValue)->Unit(benchmark::kMillisecond);

// Its second part: the summaries from the parsed document.
void BM_SummariesFromParsed(benchmark::State& state) {
    const Value parsed = NSJSONSerialization::JSONObjectWithData_options_error(feed()).value();
    for (auto _ : state) {
        auto summaries = MovieSummaryBuilder::buildThumbnailsFromDictionaries(parsed);
        benchmark::DoNotOptimize(summaries);
    }
}
BENCHMARK(BM_SummariesFromParsed)->Unit(benchmark::kMicrosecond);

// For scale: a summary of every one of the 10,000 entries (no list builds this many).
void BM_SummaryOfEveryEntry(benchmark::State& state) {
    const Value parsed = NSJSONSerialization::JSONObjectWithData_options_error(feed()).value();
    for (auto _ : state) {
        size_t built = 0;
        for (const Value& entry : *parsed.asArray()) built += MovieSummaryBuilder::build(entry) ? 1 : 0;
        benchmark::DoNotOptimize(built);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * parsed.count()));
}
BENCHMARK(BM_SummaryOfEveryEntry)->Unit(benchmark::kMillisecond);

}  // namespace
