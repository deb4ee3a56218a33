// Mixed lookups and insertions on the memory cache beside a bare LRU (std::unordered_map + std::list
// behind one mutex) doing the same work in the same run (goal: within 1.5x of the bare LRU).
// Each iteration is one million operations: half lookups, half insertions, over 16,384 keys with
// room for 8,192 entries, so both hits and misses and evictions happen, starting from an empty cache.
//
// Both sides hold exactly 8,192 entries after every insertion: the bare LRU evicts inside each
// insertion that overflows it, and the cache, which on its own evicts at most every 0.1 s of wall
// time, runs an eviction (checkLimitsAndEvictObjects) after each insertion that overflows it. So the
// work of neither side depends on its own speed, both answer the same hits, and each checks its hit
// count against an exact LRU's, failing the benchmark when they differ (counter `hit_rate`).
#include <benchmark/benchmark.h>

#include <list>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "BenchmarkRuns.h"
#include "Cache/QVMemoryCache.h"

namespace {

// Run once, enough operations to fill the cache and evict from it.
const size_t kOperations = BenchmarkRuns::workload<size_t>(1'000'000, 50'000);
constexpr size_t kKeys = 16'384;
constexpr size_t kCapacity = 8'192;

class Value : public NSObject {};

// The baseline: the textbook LRU, evicting inside every insertion that overflows it.
class BareLRU {
public:
    explicit BareLRU(size_t capacity) : capacity_(capacity) {}
    std::shared_ptr<NSObject> get(const std::string& key) {
        std::lock_guard lock(mutex_);
        auto found = index_.find(key);
        if (found == index_.end()) return nullptr;
        entries_.splice(entries_.end(), entries_, found->second);
        return found->second->second;
    }
    void set(const std::string& key, std::shared_ptr<NSObject> object) {
        std::shared_ptr<NSObject> released;
        std::lock_guard lock(mutex_);
        auto found = index_.find(key);
        if (found != index_.end()) {
            released = std::move(found->second->second);
            found->second->second = std::move(object);
            entries_.splice(entries_.end(), entries_, found->second);
            return;
        }
        entries_.emplace_back(key, std::move(object));
        index_.emplace(key, std::prev(entries_.end()));
        while (entries_.size() > capacity_) {
            index_.erase(entries_.front().first);
            entries_.pop_front();
        }
    }
    void clear() {
        std::lock_guard lock(mutex_);
        index_.clear();
        entries_.clear();
    }

private:
    size_t capacity_;
    std::mutex mutex_;
    std::list<std::pair<std::string, std::shared_ptr<NSObject>>> entries_;
    std::unordered_map<std::string, decltype(entries_)::iterator> index_;
};

struct Workload {
    std::vector<std::string> keys;
    std::vector<uint32_t> picks;  // key index, low bit chooses lookup or insertion
    std::vector<std::shared_ptr<NSObject>> objects;
    Workload() {
        for (size_t i = 0; i < kKeys; ++i) keys.push_back("http://images.example.com/poster/" + std::to_string(i) + ".jpg");
        std::mt19937 generator(7);
        std::uniform_int_distribution<uint32_t> pick(0, 2 * kKeys - 1);
        for (size_t i = 0; i < kOperations; ++i) picks.push_back(pick(generator));
        for (size_t i = 0; i < 64; ++i) objects.push_back(std::make_shared<Value>());
        // What an exact LRU of the capacity answers, from empty: both sides must answer the same.
        BareLRU reference(kCapacity);
        for (size_t i = 0; i < kOperations; ++i) {
            const std::string& key = keys[picks[i] >> 1];
            if (picks[i] & 1) expectedHits += reference.get(key) != nullptr;
            else reference.set(key, objects[i & 63]);
        }
    }
    size_t expectedHits = 0;
};

const Workload& workload() {
    static const Workload w;
    return w;
}

// Ends the run when a side's hits differ from the exact LRU's, and reports its hit rate.
void checkHits(benchmark::State& state, size_t hits) {
    state.counters["hit_rate"] = static_cast<double>(hits) / (kOperations / 2.0);
    if (hits != workload().expectedHits) state.SkipWithError("the hits differ from those of an exact LRU of the same capacity");
}

void BM_MemoryCacheMixed(benchmark::State& state) {
    const auto& w = workload();
    QVMemoryCache cache;
    cache.setCountLimit(kCapacity);
    for (auto _ : state) {
        state.PauseTiming();
        cache.removeAllObjects();
        state.ResumeTiming();
        size_t hits = 0;
        for (size_t i = 0; i < kOperations; ++i) {
            const uint32_t pick = w.picks[i];
            const std::string& key = w.keys[pick >> 1];
            if (pick & 1) {
                hits += cache.objectForKey(key) != nullptr;
            } else {
                cache.setObject_forKey_cost(w.objects[i & 63], key, 1);
                if (cache.count() > kCapacity) cache.checkLimitsAndEvictObjects();
            }
        }
        benchmark::DoNotOptimize(hits);
        checkHits(state, hits);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kOperations));
}

void BM_BareLRUMixed(benchmark::State& state) {
    const auto& w = workload();
    BareLRU cache(kCapacity);
    for (auto _ : state) {
        state.PauseTiming();
        cache.clear();
        state.ResumeTiming();
        size_t hits = 0;
        for (size_t i = 0; i < kOperations; ++i) {
            const uint32_t pick = w.picks[i];
            const std::string& key = w.keys[pick >> 1];
            if (pick & 1) hits += cache.get(key) != nullptr;
            else cache.set(key, w.objects[i & 63]);
        }
        benchmark::DoNotOptimize(hits);
        checkHits(state, hits);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kOperations));
}

}  // namespace

BENCHMARK(BM_BareLRUMixed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemoryCacheMixed)->Unit(benchmark::kMillisecond);
