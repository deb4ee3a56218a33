// Parsing a feed-sized JSON document into Value, beside simdjson's bare DOM parse of the same bytes
// (goal: within 3x), both under the program's allocator settings. The floor leaves out what Value
// adds: a container per array and object, its keys sorted, its texts copied out of the parser.
#include <benchmark/benchmark.h>
#include <simdjson.h>

#include <string>

#include "Foundation/NSJSONSerialization.h"
#include "ProgramAllocator.h"

namespace {

// About 1 MB shaped like the content host's list feeds: an array of movie entries with ids, titles,
// URLs, dates, posters by size, genres and cast.
const std::string& feed() {
    static const std::string text = [] {
        static const char* const genres[] = {"Action and Adventure", "Comedy", "Documentary", "Drama", "Family",
                                             "Horror", "Musical", "Romance", "Thriller"};
        std::string out = "{\"status\":\"ok\",\"generated\":\"2026-12-12T10:00:00Z\",\"movies\":[";
        for (int i = 0; out.size() < 1'000'000; ++i) {
            if (i > 0) out += ',';
            const std::string id = std::to_string(100000 + i * 7);
            const std::string base = "http:\\/\\/trailers.example.com\\/movies\\/studio" + std::to_string(i % 40) + "\\/m" + id;
            out += "{\"id\":\"" + id + "\",\"film_id\":" + std::to_string(5000 + i) +
                   ",\"title\":\"The Movie Number " + std::to_string(i) + ": A Caf\\u00e9 &amp; Story\"" +
                   ",\"location\":\"" + base + "\\/\",\"releasedate\":\"2026-" + std::to_string(1 + i % 12) + "-" +
                   std::to_string(10 + i % 18) + "\",\"rating\":\"PG-13\",\"runtime\":" + std::to_string(80 + i % 70) +
                   ",\"tomatoRating\":\"" + std::to_string(i % 100) + "\",\"score\":" + std::to_string(i % 10) + "." +
                   std::to_string(i % 7) + ",\"exclusive\":" + (i % 5 == 0 ? "true" : "false") +
                   ",\"certifiedFresh\":" + (i % 3 == 0 ? "true" : "false") + ",\"studio\":null" +
                   ",\"posters\":{\"poster\":\"" + base + "\\/poster.jpg\",\"large_poster\":\"" + base +
                   "\\/poster-large.jpg\",\"xlarge_poster\":\"" + base + "\\/poster-xlarge.jpg\"}" +
                   ",\"genres\":[\"" + genres[i % 9] + "\",\"" + genres[(i + 4) % 9] + "\"]" +
                   ",\"cast\":[\"Actor " + std::to_string(i % 300) + "\",\"Actress " + std::to_string(i % 211) +
                   "\",\"Supporting Player\"]}";
        }
        out += "]}";
        return out;
    }();
    return text;
}

void BM_SimdjsonDomParse(benchmark::State& state) {
    useProgramAllocator();
    const simdjson::padded_string padded(feed());
    simdjson::dom::parser parser;
    for (auto _ : state) {
        simdjson::dom::element root;
        if (parser.parse(padded).get(root) != simdjson::SUCCESS) state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(root);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * feed().size()));
}
BENCHMARK(BM_SimdjsonDomParse);

void BM_ParseIntoValue(benchmark::State& state) {
    useProgramAllocator();
    const std::string& text = feed();
    for (auto _ : state) {
        auto value = NSJSONSerialization::JSONObjectWithData_options_error(text);
        if (!value) state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseIntoValue);

// The same without the time spent freeing the result, to show how the cost splits.
void BM_ParseIntoValueExcludingDestruction(benchmark::State& state) {
    useProgramAllocator();
    const std::string& text = feed();
    for (auto _ : state) {
        auto value = NSJSONSerialization::JSONObjectWithData_options_error(text);
        if (!value) state.SkipWithError("parse failed");
        state.PauseTiming();
        value.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseIntoValueExcludingDestruction);

void BM_WriteValue(benchmark::State& state) {
    useProgramAllocator();
    const Value value = *NSJSONSerialization::JSONObjectWithData_options_error(feed());
    for (auto _ : state) {
        auto text = NSJSONSerialization::stringWithJSONObject_options_error(value);
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * feed().size()));
}
BENCHMARK(BM_WriteValue);

}  // namespace
