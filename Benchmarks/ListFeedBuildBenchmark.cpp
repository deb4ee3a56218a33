// Building the just-added list feed of a sample catalogue into movie summaries, beside simdjson's
// bare parse of the same bytes, for catalogues of 1,000, 10,000 and 100,000 movies (about 0.7, 7 and
// 70 MB): the cost must grow with the feed's length, not faster. The parts show where the time goes:
// parsing into Value (with the memory the parsed value holds, per byte of text), then building the (at
// most 100) summaries a list keeps, and what building every entry would cost.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <simdjson.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <thread>

#include "ContentHost/CatalogueGenerator.h"
#include "ContentHost/ContentHostOptions.h"
#include "ContentHost/MovieEntryWriter.h"
#include "AppSettings.h"
#include "BenchmarkRuns.h"
#include "Foundation/NSJSONSerialization.h"
#include "MovieSummaryBuilder.h"

namespace {

// The just-added document of a catalogue of `movies` without the host's length cut: every movie,
// newest trailer first.
const std::string& feed(size_t movies) {
    static std::map<size_t, std::string> texts;
    auto& text = texts[movies];
    if (!text.empty()) return text;
    std::string error;
    auto source = CatalogueSource::load(ContentHostOptions::defaultRoot() + "/data", &error);
    if (!source) {
        std::fprintf(stderr, "catalogue source: %s\n", error.c_str());
        std::abort();
    }
    const Catalogue catalogue = CatalogueGenerator(*source).generate(movies, 10);
    const auto day = ServeDay::forDate(NSDate::date());
    const FeedContext context{catalogue, *day, AppSettings::contentHostRoot()};
    std::vector<const CatalogueMovie*> ordered;
    for (const CatalogueMovie& m : catalogue.movies()) ordered.push_back(&m);
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const auto* a, const auto* b) { return a->addedDay > b->addedDay; });
    Value::Array entries;
    for (const CatalogueMovie* m : ordered) entries.push_back(MovieEntryWriter::entry(context, *m));
    text = FeedJSON(Value(std::move(entries)));
    return text;
}

const std::string& feed(const benchmark::State& state) { return feed(static_cast<size_t>(state.range(0))); }

// The larger feeds only when measuring: made and parsed under the sanitizers, as CI runs every
// benchmark once, the largest alone took five minutes of that step.
void sizes(benchmark::internal::Benchmark* b) {
    b->Arg(1'000);
    if (!BenchmarkRuns::once()) b->Arg(10'000)->Arg(100'000);
}

// Bytes the process holds from malloc (small blocks and mapped ones, all arenas).
size_t heapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

void BM_SimdjsonBareParse(benchmark::State& state) {
    const std::string& text = feed(state);
    simdjson::dom::parser parser;
    const simdjson::padded_string padded(text);
    // A parser that has its memory already, as the builders' threads keep theirs.
    simdjson::dom::element warm;
    if (parser.parse(padded).get(warm)) state.SkipWithError("parse failed");
    for (auto _ : state) {
        simdjson::dom::element doc;
        if (parser.parse(padded).get(doc)) state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(doc);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    state.counters["MB"] = static_cast<double>(text.size()) / 1e6;
}
BENCHMARK(BM_SimdjsonBareParse)->Apply(sizes)->Unit(benchmark::kMillisecond);

// The whole build the list command runs: text to at most 100 summaries.
void BM_BuildThumbnails(benchmark::State& state) {
    const std::string& text = feed(state);
    for (auto _ : state) {
        auto summaries = MovieSummaryBuilder::buildThumbnails(text);
        benchmark::DoNotOptimize(summaries);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    // What a thread keeps for its next build (parser, buffers) after building this feed once.
    size_t kept = 0;
    std::thread([&] {
        const size_t before = heapInUse();
        benchmark::DoNotOptimize(MovieSummaryBuilder::buildThumbnails(text));
        kept = heapInUse() - before;
    }).join();
    state.counters["kept_MB"] = static_cast<double>(kept) / 1e6;
}
BENCHMARK(BM_BuildThumbnails)->Apply(sizes)->Unit(benchmark::kMillisecond);

// The same with the text read whole (as texts of up to two pieces are), to show what pieces cost.
void BM_BuildThumbnailsReadWhole(benchmark::State& state) {
    const std::string& text = feed(state);
    const size_t pieceBytes = NSJSONSerialization::enumerationPieceBytes();
    NSJSONSerialization::setEnumerationPieceBytes(text.size());
    for (auto _ : state) {
        auto summaries = MovieSummaryBuilder::buildThumbnails(text);
        benchmark::DoNotOptimize(summaries);
    }
    NSJSONSerialization::setEnumerationPieceBytes(pieceBytes);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_BuildThumbnailsReadWhole)->Arg(BenchmarkRuns::workload(10'000, 1'000))->Unit(benchmark::kMillisecond);

// Its first part for a whole document: the parse into Value, and the memory the parsed value holds
// per byte of text (measured on a thread of its own, beside a first parse of the same text, so that
// neither the parser's buffers nor blocks kept from an earlier document are counted or hidden).
void BM_ParseIntoValue(benchmark::State& state) {
    const std::string& text = feed(state);
    for (auto _ : state) {
        auto parsed = NSJSONSerialization::JSONObjectWithData_options_error(text);
        benchmark::DoNotOptimize(parsed);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    size_t held = 0;
    std::thread([&] {
        // The first parse makes the thread's parser; its value stays, so no block it let go is reused.
        const auto first = NSJSONSerialization::JSONObjectWithData_options_error(text);
        const size_t before = heapInUse();
        const auto parsed = NSJSONSerialization::JSONObjectWithData_options_error(text);
        held = heapInUse() - before;
        if (!parsed) state.SkipWithError("parse failed");
    }).join();
    state.counters["held_per_text_byte"] = static_cast<double>(held) / static_cast<double>(text.size());
}
BENCHMARK(BM_ParseIntoValue)->Apply(sizes)->Unit(benchmark::kMillisecond);

// Its second part: the summaries from the parsed document.
void BM_SummariesFromParsed(benchmark::State& state) {
    const Value parsed = NSJSONSerialization::JSONObjectWithData_options_error(feed(10'000)).value();
    for (auto _ : state) {
        auto summaries = MovieSummaryBuilder::buildThumbnailsFromDictionaries(parsed);
        benchmark::DoNotOptimize(summaries);
    }
}
BENCHMARK(BM_SummariesFromParsed)->Unit(benchmark::kMicrosecond);

// For scale: a summary of every one of the 10,000 entries (no list builds this many).
void BM_SummaryOfEveryEntry(benchmark::State& state) {
    const Value parsed = NSJSONSerialization::JSONObjectWithData_options_error(feed(10'000)).value();
    for (auto _ : state) {
        size_t built = 0;
        for (const Value& entry : *parsed.asArray()) built += MovieSummaryBuilder::build(entry) ? 1 : 0;
        benchmark::DoNotOptimize(built);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * parsed.count()));
}
BENCHMARK(BM_SummaryOfEveryEntry)->Unit(benchmark::kMillisecond);

}  // namespace
