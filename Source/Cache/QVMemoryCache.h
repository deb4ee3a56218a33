#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "Foundation/NSObject.h"

// Objects whose content can be thrown away while the object itself stays (the platform's
// discardable-content protocol). The memory cache asks such an object to discard its content before
// evicting it, and keeps it when the content is still in use.
class NSDiscardableContent {
public:
    virtual ~NSDiscardableContent() = default;
    virtual void discardContentIfPossible() = 0;
    virtual bool isContentDiscarded() const = 0;
};

class QVMemoryCache;

// Told, on the cache's lock, before an entry is evicted (never for explicit removals, replacements or
// removeAllObjects). It must not call back into the same cache.
class QVMemoryCacheDelegate {
public:
    virtual ~QVMemoryCacheDelegate() = default;
    virtual void cache_willEvictObject(QVMemoryCache& cache, const std::shared_ptr<NSObject>& object) = 0;
};

// An in-memory key-to-object cache with an optional count limit and an optional total-cost limit (0 =
// none), evicting least recently used entries first once a limit is exceeded. Usable from any thread:
// every operation on the entries is serialized by one lock and the caller sees its result on return.
//
// Eviction runs only inside an insertion, at most once per 0.1 s (MonotonicClock), or on demand with
// checkLimitsAndEvictObjects; between runs the cache may hold more than its limits allow. A run has
// two passes from the least recently used end, costs first, then count; an entry whose object is
// NSDiscardableContent and keeps its content after discardContentIfPossible is skipped.
//
// Entries are found through the dictionary's direct reference into the recency list (identity), so
// the list and the dictionary can never disagree. Objects leaving the cache are released after the
// lock is dropped, so their destructors may use the cache.
class QVMemoryCache : public NSObject {
public:
    using ObjectRef = std::shared_ptr<NSObject>;
    // What costForObjectWithKey answers for an absent key.
    static constexpr uint64_t kNoCost = 2147483647;
    // Evictions run at most this often from insertions.
    static constexpr uint64_t kCheckIntervalNanos = 100'000'000;

    QVMemoryCache();
    ~QVMemoryCache() override;

    ObjectRef objectForKey(std::string_view key);
    template <class T>
    std::shared_ptr<T> objectForKeyAs(std::string_view key) {
        return std::dynamic_pointer_cast<T>(objectForKey(key));
    }
    // Without a cost the entry costs 0 and a console line says so. A null object stores nothing.
    void setObject_forKey(ObjectRef object, std::string_view key);
    void setObject_forKey_cost(ObjectRef object, std::string_view key, uint64_t cost);
    void removeObjectForKey(std::string_view key);
    // Empties the cache without telling the delegate.
    void removeAllObjects();
    void removeObjectsForKeyWithPrefix(std::string_view prefix);
    // An eviction run now, without the 0.1 s throttle.
    void checkLimitsAndEvictObjects();

    // Read without the lock: safe from any thread, possibly about to change.
    uint64_t count() const { return count_.load(std::memory_order_relaxed); }
    uint64_t totalCost() const { return totalCost_.load(std::memory_order_relaxed); }

    // kNoCost when absent.
    uint64_t costForObjectWithKey(std::string_view key);
    size_t numberOfCachedItems();
    std::vector<std::string> allKeys();
    // The keys from least to most recently used.
    std::vector<std::string> keysInRecencyOrder();
    std::string description() const override;

    std::string name() const;
    void setName(std::string name);
    std::shared_ptr<QVMemoryCacheDelegate> delegate() const;
    // Held weakly: the cache never keeps its delegate alive.
    void setDelegate(const std::shared_ptr<QVMemoryCacheDelegate>& delegate);
    bool evictsItemsWithDiscardedContent() const { return evictsDiscarded_.load(std::memory_order_relaxed); }
    void setEvictsItemsWithDiscardedContent(bool v) { evictsDiscarded_.store(v, std::memory_order_relaxed); }
    // Setting a limit starts no eviction run.
    uint64_t countLimit() const { return countLimit_.load(std::memory_order_relaxed); }
    void setCountLimit(uint64_t limit) { countLimit_.store(limit, std::memory_order_relaxed); }
    uint64_t totalCostLimit() const { return totalCostLimit_.load(std::memory_order_relaxed); }
    void setTotalCostLimit(uint64_t limit) { totalCostLimit_.store(limit, std::memory_order_relaxed); }

private:
    struct Item {
        std::string key;
        ObjectRef object;
        NSDiscardableContent* discardable;  // the object's discardable side, found once
        uint64_t cost;
    };
    using ItemList = std::list<Item>;
    // Keys are views of the items' own keys, which list nodes keep in place.
    using Index = std::unordered_map<std::string_view, ItemList::iterator>;

    class Access;  // the lock, with a check against re-entry from the delegate
    void add(ObjectRef object, std::string_view key, uint64_t cost);
    void removeLocked(Index::iterator found, std::vector<ObjectRef>& released);
    bool limitsExceededLocked() const;
    void evictLocked(std::vector<ObjectRef>& released);
    bool evictPass(uint64_t limit, bool byCost, std::vector<ObjectRef>& released);

    mutable std::mutex mutex_;
    std::atomic<std::thread::id> owner_{};
    ItemList items_;  // least recently used first
    Index index_;
    std::atomic<uint64_t> count_{0};
    std::atomic<uint64_t> totalCost_{0};
    std::atomic<uint64_t> countLimit_{0};
    std::atomic<uint64_t> totalCostLimit_{0};
    std::atomic<bool> evictsDiscarded_{false};
    uint64_t lastCheckNanos_;
    std::string name_;
    std::weak_ptr<QVMemoryCacheDelegate> delegate_;
};
