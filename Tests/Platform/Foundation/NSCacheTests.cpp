/*
 * Checks a cache by storing shared pointers under keys and reading back what survives replacement,
 * removal and two kinds of limit, one on the number of entries and one on their total cost. Each
 * test builds its own cache, so no state passes between them. A read through objectForKey also
 * updates recency, so the order of lookups within a test decides what a later eviction drops.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Foundation/NSCache.h"

namespace {

using Cache = NSCache<std::string, std::string>;

std::shared_ptr<std::string> text(const char* s) { return std::make_shared<std::string>(s); }

TEST(NSCache, StoresReplacesAndRemoves) {
    Cache cache;
    EXPECT_EQ(cache.objectForKey("a"), nullptr);
    cache.setObject_forKey(text("1"), "a");
    cache.setObject_forKey(text("2"), "a");
    ASSERT_NE(cache.objectForKey("a"), nullptr);
    EXPECT_EQ(*cache.objectForKey("a"), "2");
    EXPECT_EQ(cache.count(), 1u);
    cache.setObject_forKey(nullptr, "a");  // setting nil removes
    EXPECT_EQ(cache.objectForKey("a"), nullptr);
    cache.setObject_forKey(text("3"), "b");
    cache.removeObjectForKey("b");
    // Removing a key that was never stored must be harmless: the count stays at 0.
    cache.removeObjectForKey("missing");
    EXPECT_EQ(cache.count(), 0u);
}

TEST(NSCache, CountLimitEvictsTheLeastRecentlyUsed) {
    Cache cache;
    cache.setCountLimit(3);
    cache.setObject_forKey(text("a"), "a");
    cache.setObject_forKey(text("b"), "b");
    cache.setObject_forKey(text("c"), "c");
    cache.objectForKey("a");  // a read makes "a" recent; "b" is now the oldest
    cache.setObject_forKey(text("d"), "d");
    EXPECT_EQ(cache.count(), 3u);
    EXPECT_EQ(cache.objectForKey("b"), nullptr);
    EXPECT_NE(cache.objectForKey("a"), nullptr);
    EXPECT_NE(cache.objectForKey("c"), nullptr);
    EXPECT_NE(cache.objectForKey("d"), nullptr);
    // The checks above were reads too, with "d" last, so "d" is the newest entry and the one that
    // survives.
    cache.setCountLimit(1);  // lowering the limit trims at once
    EXPECT_EQ(cache.count(), 1u);
    EXPECT_NE(cache.objectForKey("d"), nullptr);
}

TEST(NSCache, CostLimitEvictsUntilTheTotalFits) {
    Cache cache;
    cache.setTotalCostLimit(10);
    cache.setObject_forKey_cost(text("a"), "a", 4);
    cache.setObject_forKey_cost(text("b"), "b", 4);
    cache.setObject_forKey_cost(text("c"), "c", 4);  // 12 > 10: "a" goes
    EXPECT_EQ(cache.objectForKey("a"), nullptr);
    EXPECT_EQ(cache.totalCost(), 8u);
    // The old cost of 4 has to come off before the new 1 is added: 8 - 4 + 1 = 5.
    cache.setObject_forKey_cost(text("b2"), "b", 1);  // replacing updates the cost
    EXPECT_EQ(cache.totalCost(), 5u);
    cache.setObject_forKey_cost(text("big"), "big", 11);  // larger than the limit: nothing can stay
    EXPECT_EQ(cache.count(), 0u);
    EXPECT_EQ(cache.totalCost(), 0u);
}

TEST(NSCache, RemoveAllObjectsReleasesValues) {
    NSCache<int, std::string> cache;
    auto value = text("held");
    std::weak_ptr<std::string> watch = value;
    // Moving the pointer in leaves the test without a strong reference of its own; with one, watch
    // could not expire whatever the cache did.
    cache.setObject_forKey(std::move(value), 7);
    cache.removeAllObjects();
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(cache.objectForKey(7), nullptr);
    EXPECT_EQ(cache.totalCost(), 0u);
}

}  // namespace
