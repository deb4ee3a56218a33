#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "LocalHTTP/BoundedCache.h"

namespace {

// Keys a client chose fill no more than the budget: the values asked for least recently go first, so
// one in steady use stays however many others come, and one too large for the budget is not kept.
TEST(BoundedCacheTest, KeepsWithinItsBudgetWhatWasAskedForLast) {
    const size_t budget = 64 * 1024;
    BoundedCache<std::string> cache(budget);
    auto value = [](char c) { return std::make_shared<const std::string>(4000, c); };
    cache.put("steady", value('s'), 4000);
    for (int i = 0; i < 1000; ++i) {
        const std::string key = "flood " + std::to_string(i);
        cache.put(key, value('f'), 4000);
        ASSERT_LE(cache.bytes(), budget) << i;
        ASSERT_TRUE(cache.find("steady")) << i;
    }
    EXPECT_TRUE(cache.find("flood 999"));
    EXPECT_FALSE(cache.find("flood 0"));
    EXPECT_LT(cache.size(), 16u);

    // Put again under a key: the new value, counted once.
    const size_t before = cache.bytes();
    cache.put("steady", value('t'), 4000);
    EXPECT_EQ(*cache.find("steady"), std::string(4000, 't'));
    EXPECT_EQ(cache.bytes(), before);

    cache.put("huge", std::make_shared<const std::string>("x"), budget + 1);
    EXPECT_FALSE(cache.find("huge"));
    EXPECT_TRUE(cache.find("steady"));

    cache.clear();
    EXPECT_EQ(cache.bytes(), 0u);
    EXPECT_FALSE(cache.find("steady"));
}

}  // namespace
