/*
 * Checks the bookkeeping and eviction of QVMemoryCache without real waiting or large objects. The
 * core is a table of small scripts: each runs against a fresh cache, and the surviving keys and
 * the objects reported to a recording delegate are compared with the expected strings. Time moves
 * only through a helper that advances the monotonic clock, so a script decides when an insertion
 * may evict. The remaining tests cover cost arithmetic, prefix removal, delegate lifetime and
 * reentrancy, objects that call back while being destroyed, and the description text.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Cache/QVMemoryCache.h"
#include "Dispatch/MonotonicClock.h"
#include "Foundation/NSException.h"

namespace {

// Has no discardable interface, so eviction can take it without asking; the '+' steps store these.
class Thing : public NSObject {};

// Discardable content that either gives its content up when asked or keeps it (still in use).
class DiscardableThing : public NSObject, public NSDiscardableContent {
public:
    explicit DiscardableThing(bool gives) : gives_(gives) {}
    // A refusal shows only in isContentDiscarded() staying false afterwards; there is no return
    // value to report it.
    void discardContentIfPossible() override { discarded_ = gives_; }
    bool isContentDiscarded() const override { return discarded_; }

private:
    bool gives_;
    bool discarded_ = false;
};

class CacheRecordingDelegate : public QVMemoryCacheDelegate {
public:
    void cache_willEvictObject(QVMemoryCache& cache, const std::shared_ptr<NSObject>& object) override {
        // The entry is still in the cache when the delegate hears of it.
        EXPECT_GT(cache.count(), 0u);
        // Keeping a strong reference stops the evicted object's address from being reused, which
        // the address-to-key map in EvictionOrders relies on.
        evicted.push_back(object);
    }
    std::vector<std::shared_ptr<NSObject>> evicted;
};

// Advances the clock instead of sleeping, so the scripts stay fast and do not depend on machine
// speed.
void passThrottle() { MonotonicClock::advanceSeconds(0.2); }

std::string joined(const std::vector<std::string>& keys) {
    std::string s;
    for (const auto& k : keys) s += k;
    return s;
}

// A small script: "+A3" stores A at cost 3, "*A3" stores A as discardable content that stays in use,
// "~A3" as discardable content that can be discarded, "?A" looks A up, "-A" removes A, "T" lets the
// eviction throttle pass, "E" runs an eviction now.
struct EvictionCase {
    const char* name;
    // Zero means no limit, here and for costLimit, as the first case shows.
    uint64_t countLimit;
    uint64_t costLimit;
    std::vector<std::string> script;
    std::string remaining;  // least recently used first
    std::string evicted;    // in the order the delegate heard of them
};

}  // namespace

TEST(QVMemoryCacheTest, EvictionOrders) {
    // An insertion counts the new entry before it evicts. With cost limit 10, A4, B4 and C4 add up
    // to 12 inside the throttle; after T, D4 makes 16, dropping A leaves 12, dropping B leaves 8,
    // and the pass stops with CD. A total equal to the limit is within it: under limit 5, A4, B4
    // and C1 make 9, and dropping A leaves exactly 5.
    const std::vector<EvictionCase> cases = {
        {"no limits evict nothing", 0, 0, {"+A5", "+B5", "T", "+C5", "E"}, "ABC", ""},
        {"count limit drops the least recently used", 2, 0, {"+A1", "+B1", "T", "+C1"}, "BC", "A"},
        {"a lookup makes an entry the most recent", 2, 0, {"+X1", "+Y1", "?X", "T", "+Z1"}, "XZ", "Y"},
        {"insertions inside the throttle do not evict", 1, 0, {"+A1", "+B1", "+C1"}, "ABC", ""},
        {"the next insertion after the throttle does", 1, 0, {"+A1", "+B1", "T", "+C1"}, "C", "AB"},
        {"a run restarts the throttle", 1, 0, {"+A1", "T", "+B1", "+C1"}, "BC", "A"},
        {"replacing moves the entry to the recent end", 2, 0, {"+A1", "+B1", "+A1", "T", "+C1"}, "AC", "B"},
        {"cost pass stops once within the limit", 0, 10, {"+A4", "+B4", "+C4", "T", "+D4"}, "CD", "AB"},
        {"zero-cost entries go in the cost pass", 0, 5, {"+A0", "+B4", "+C4", "T", "E"}, "C", "AB"},
        {"cost pass can satisfy the count limit", 2, 5, {"+A4", "+B4", "+C1", "T", "E"}, "BC", "A"},
        {"count pass after the cost pass", 2, 100, {"+A1", "+B1", "+C1", "+D1", "E"}, "CD", "AB"},
        {"content in use is skipped", 1, 0, {"*P1", "+A1", "+B1", "E"}, "P", "AB"},
        {"nothing can go: over the limit", 1, 0, {"*P1", "*Q1", "E"}, "PQ", ""},
        {"discarded content is evicted", 1, 0, {"~P1", "+A1", "E"}, "A", "P"},
        {"explicit removals are not evictions", 1, 0, {"+A1", "+B1", "-A", "E"}, "B", ""},
        {"lookups of absent keys change nothing", 2, 0, {"+A1", "?Z", "+B1", "?A", "E"}, "BA", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        passThrottle();  // creation counts as the last run
        auto cache = std::make_shared<QVMemoryCache>();
        // This local pointer has to live until the checks below, because the cache holds its
        // delegate only weakly.
        auto delegate = std::make_shared<CacheRecordingDelegate>();
        cache->setDelegate(delegate);
        cache->setCountLimit(c.countLimit);
        cache->setTotalCostLimit(c.costLimit);
        std::map<const NSObject*, std::string> names;
        for (const auto& step : c.script) {
            // Keys are one character and the cost starts at index 2. For the bare steps "T" and
            // "E", substr(1, 1) starts at the end of the string and gives an empty key rather than
            // throwing.
            std::string key = step.substr(1, 1);
            switch (step[0]) {
            case '+': case '*': case '~': {
                std::shared_ptr<NSObject> object;
                if (step[0] == '+') object = std::make_shared<Thing>();
                else object = std::make_shared<DiscardableThing>(step[0] == '~');
                names[object.get()] = key;
                cache->setObject_forKey_cost(object, key, std::stoull(step.substr(2)));
                break;
            }
            case '?': cache->objectForKey(key); break;
            case '-': cache->removeObjectForKey(key); break;
            case 'T': passThrottle(); break;
            case 'E': cache->checkLimitsAndEvictObjects(); break;
            // FAIL returns from the whole test, so a mistyped step also stops the cases after it.
            default: FAIL() << step;
            }
        }
        EXPECT_EQ(joined(cache->keysInRecencyOrder()), c.remaining);
        std::string evicted;
        for (const auto& object : delegate->evicted) evicted += names[object.get()];
        EXPECT_EQ(evicted, c.evicted);
        // The string's length serves as the expected count because each key is a single character:
        // "BC" means two entries.
        EXPECT_EQ(cache->count(), c.remaining.size());
        EXPECT_EQ(cache->numberOfCachedItems(), c.remaining.size());
        EXPECT_EQ(cache->allKeys().size(), c.remaining.size());
    }
}

// No limits are set, so nothing is evicted and each total follows from the calls alone: 10 + 5 =
// 15, then 15 - 10 + 3 = 8 after the replacement, then 8 - 5 = 3 once "b" is gone.
TEST(QVMemoryCacheTest, CountersFollowInsertionsReplacementsAndRemovals) {
    QVMemoryCache cache;
    auto a = std::make_shared<Thing>();
    auto b = std::make_shared<Thing>();
    cache.setObject_forKey_cost(a, "a", 10);
    cache.setObject_forKey_cost(b, "b", 5);
    EXPECT_EQ(cache.count(), 2u);
    EXPECT_EQ(cache.totalCost(), 15u);
    EXPECT_EQ(cache.objectForKey("a"), a);
    EXPECT_EQ(cache.objectForKey("missing"), nullptr);

    // Replacing: the old cost leaves before the new one enters; the count stays.
    auto a2 = std::make_shared<Thing>();
    cache.setObject_forKey_cost(a2, "a", 3);
    EXPECT_EQ(cache.count(), 2u);
    EXPECT_EQ(cache.totalCost(), 8u);
    EXPECT_EQ(cache.objectForKey("a"), a2);
    EXPECT_EQ(cache.costForObjectWithKey("a"), 3u);
    // An absent key reports a marker of its own, so it can be told from an entry that is stored at
    // cost zero.
    EXPECT_EQ(cache.costForObjectWithKey("nothing"), QVMemoryCache::kNoCost);

    cache.setObject_forKey_cost(nullptr, "null", 9);  // nothing stored
    EXPECT_EQ(cache.costForObjectWithKey("null"), QVMemoryCache::kNoCost);
    // Without a cost the entry counts as an item but adds nothing to the total: the count goes
    // from 2 to 3 and the cost stays 8.
    cache.setObject_forKey(std::make_shared<Thing>(), "zero");
    EXPECT_EQ(cache.count(), 3u);
    EXPECT_EQ(cache.totalCost(), 8u);

    cache.removeObjectForKey("b");
    // Removing an absent key must not subtract its cost a second time; the total is checked to be
    // 3 afterwards.
    cache.removeObjectForKey("b");
    EXPECT_EQ(cache.count(), 2u);
    EXPECT_EQ(cache.totalCost(), 3u);

    cache.removeAllObjects();
    EXPECT_EQ(cache.count(), 0u);
    EXPECT_EQ(cache.totalCost(), 0u);
    EXPECT_EQ(cache.numberOfCachedItems(), 0u);
    EXPECT_EQ(cache.objectForKey("a"), nullptr);
}

TEST(QVMemoryCacheTest, RemovesByPrefix) {
    QVMemoryCache cache;
    // "x-ab/c" contains the prefix "ab/c" but does not start with it, and "ab/d" matches only as
    // far as the slash, so both must survive.
    for (const char* key : {"ab/c1", "ab/c2", "ab/d", "x-ab/c"})
        cache.setObject_forKey_cost(std::make_shared<Thing>(), key, 1);
    cache.removeObjectsForKeyWithPrefix("zz");
    EXPECT_EQ(cache.count(), 4u);
    cache.removeObjectsForKeyWithPrefix("ab/c");
    auto keys = cache.allKeys();
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, (std::vector<std::string>{"ab/d", "x-ab/c"}));
    EXPECT_EQ(cache.totalCost(), 2u);
}

TEST(QVMemoryCacheTest, DelegateIsHeldWeaklyAndMayNotReenter) {
    auto cache = std::make_shared<QVMemoryCache>();
    {
        auto delegate = std::make_shared<CacheRecordingDelegate>();
        cache->setDelegate(delegate);
        EXPECT_EQ(cache->delegate(), delegate);
    }
    EXPECT_EQ(cache->delegate(), nullptr);

    struct Reentering : QVMemoryCacheDelegate {
        void cache_willEvictObject(QVMemoryCache& c, const std::shared_ptr<NSObject>&) override {
            // The exception is caught here, inside the callback, so it does not unwind through the
            // eviction that is under way.
            EXPECT_THROW(c.objectForKey("b"), NSException);
        }
    };
    auto reentering = std::make_shared<Reentering>();
    cache->setDelegate(reentering);
    cache->setCountLimit(1);
    cache->setObject_forKey_cost(std::make_shared<Thing>(), "a", 1);
    cache->setObject_forKey_cost(std::make_shared<Thing>(), "b", 1);
    // An explicit check ignores the throttle, so the eviction of "a" does not depend on how much
    // time has passed since the cache was made.
    cache->checkLimitsAndEvictObjects();
    EXPECT_EQ(cache->count(), 1u);
    EXPECT_NE(cache->objectForKey("b"), nullptr);  // still usable afterwards
}

TEST(QVMemoryCacheTest, ReleasedObjectsMayUseTheCache) {
    // An object whose destructor touches the cache that held it: released after the lock is dropped.
    struct Touching : NSObject {
        // Keeps a plain reference, so the cache has to outlive the object.
        explicit Touching(QVMemoryCache& c) : cache(c) {}
        ~Touching() override { cache.removeObjectForKey("other"); }
        QVMemoryCache& cache;
    };
    QVMemoryCache cache;
    cache.setObject_forKey_cost(std::make_shared<Touching>(cache), "t", 1);
    cache.setObject_forKey_cost(std::make_shared<Thing>(), "other", 1);
    // The cache holds the only reference to the object, so this removal runs its destructor, which
    // removes "other" in a nested call. One call therefore takes the count from 2 to 0.
    cache.removeObjectForKey("t");
    EXPECT_EQ(cache.count(), 0u);
}

TEST(QVMemoryCacheTest, DescriptionNamesCountsAndLimits) {
    QVMemoryCache cache;
    cache.setName("QVImageStore-Test");
    cache.setCountLimit(7);
    cache.setTotalCostLimit(99);
    cache.setObject_forKey_cost(std::make_shared<Thing>(), "k", 4);
    EXPECT_EQ(cache.name(), "QVImageStore-Test");
    auto text = cache.description();
    // The dictionary, the recency array and the internal counter are reported separately, and with
    // one entry stored all three must read 1.
    EXPECT_NE(text.find("Item Dictionary Count: 1; Item Array Count: 1; Internal Count: 1; Count Limit: 7; "
                        "Current Cost: 4; Cost Limit: 99"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("k = "), std::string::npos) << text;
}
