// Mixed lookups and insertions on the memory cache beside a bare LRU (std::unordered_map + std::list
// behind one mutex) doing the same work in the same run (goal: within 1.5x of the bare LRU).
// Each iteration is one million operations: half lookups, half insertions, over 16,384 keys with
// room for 8,192 entries, so both hits and misses and evictions happen. The bare LRU trims as the
// cache does (inside an insertion, at most every 0.1 s, and once at the end of an iteration), so
// both hold the same entries and answer the same hits.
#include <benchmark/benchmark.h>

#include <list>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "Cache/QVMemoryCache.h"
#include "Dispatch/MonotonicClock.h"

namespace {

constexpr size_t kOperations = 1'000'000;
constexpr size_t kKeys = 16'384;
constexpr size_t kCapacity = 8'192;

class Value : public NSObject {};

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
    }
};

const Workload& workload() {
    static const Workload w;
    return w;
}

// The baseline: the textbook LRU, with the cache's capacity behaviour.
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
        if (entries_.size() <= capacity_) return;
        const uint64_t now = MonotonicClock::nowNanos();
        if (now - lastTrimNanos_ <= QVMemoryCache::kCheckIntervalNanos) return;
        lastTrimNanos_ = now;
        trimLocked();
    }
    void trim() {
        std::lock_guard lock(mutex_);
        trimLocked();
    }

private:
    void trimLocked() {
        while (entries_.size() > capacity_) {
            index_.erase(entries_.front().first);
            entries_.pop_front();
        }
    }

    size_t capacity_;
    uint64_t lastTrimNanos_ = MonotonicClock::nowNanos();
    std::mutex mutex_;
    std::list<std::pair<std::string, std::shared_ptr<NSObject>>> entries_;
    std::unordered_map<std::string, decltype(entries_)::iterator> index_;
};

void BM_MemoryCacheMixed(benchmark::State& state) {
    const auto& w = workload();
    QVMemoryCache cache;
    cache.setCountLimit(kCapacity);
    for (auto _ : state) {
        size_t hits = 0;
        for (size_t i = 0; i < kOperations; ++i) {
            const uint32_t pick = w.picks[i];
            const std::string& key = w.keys[pick >> 1];
            if (pick & 1) hits += cache.objectForKey(key) != nullptr;
            else cache.setObject_forKey_cost(w.objects[i & 63], key, 1);
        }
        // What the throttle left over the limit goes now, as the next run would.
        cache.checkLimitsAndEvictObjects();
        benchmark::DoNotOptimize(hits);
        state.counters["hit_rate"] = static_cast<double>(hits) / (kOperations / 2.0);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kOperations));
}

void BM_BareLRUMixed(benchmark::State& state) {
    const auto& w = workload();
    BareLRU cache(kCapacity);
    for (auto _ : state) {
        size_t hits = 0;
        for (size_t i = 0; i < kOperations; ++i) {
            const uint32_t pick = w.picks[i];
            const std::string& key = w.keys[pick >> 1];
            if (pick & 1) hits += cache.get(key) != nullptr;
            else cache.set(key, w.objects[i & 63]);
        }
        cache.trim();
        benchmark::DoNotOptimize(hits);
        state.counters["hit_rate"] = static_cast<double>(hits) / (kOperations / 2.0);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kOperations));
}

}  // namespace

BENCHMARK(BM_BareLRUMixed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemoryCacheMixed)->Unit(benchmark::kMillisecond);
