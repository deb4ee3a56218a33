/*
 * Checks a dictionary that holds the key objects it is given but finds them by isEqual and hash.
 * Keys with the same number are equal yet separate objects, so comparing pointers shows whether
 * the original was kept. Refusal of null values and enumeration in batches are covered too.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Annotations/AENoCopyDictionary.h"
#include "Foundation/NSException.h"

namespace {

// Equal by a number, like a copyable model object: a copy would be an equal but other object.
struct LayerKey : NSObject {
    explicit LayerKey(int n) : number(n) {}
    int number;
    bool isEqual(const Value& other) const override {
        auto o = other.asObject<LayerKey>();
        // A key of another class casts to null and so counts as different.
        return o && o->number == number;
    }
    // Equal keys must have equal hashes, or looking up with a second LayerKey(1) would miss the
    // entry.
    size_t hash() const override { return static_cast<size_t>(number); }
};

TEST(AENoCopyDictionaryTest, HoldsTheKeyObjectsThemselves) {
    AENoCopyDictionary d;
    auto key = std::make_shared<LayerKey>(1);
    d.setObject_forKey(Value("layer"), key);
    EXPECT_EQ(key.use_count(), 2);  // held, not copied
    ASSERT_EQ(d.allKeys().size(), 1u);
    EXPECT_EQ(d.allKeys()[0], key);
    EXPECT_EQ(d.objectForKey(std::make_shared<LayerKey>(1)), Value("layer"));  // found by equality
    auto copy = d.copy();
    EXPECT_EQ(copy->allKeys()[0], key);
    d.removeObjectForKey(key);
    EXPECT_EQ(d.count(), 0u);
    EXPECT_EQ(copy->count(), 1u);
}

TEST(AENoCopyDictionaryTest, NullValueRaisesNamingTheClass) {
    AENoCopyDictionary d;
    try {
        d.setObject_forKey(Value(), std::make_shared<LayerKey>(1));
        FAIL() << "no exception";
    } catch (const NSException& e) {
        EXPECT_EQ(e.name(), NSInvalidArgumentException);
        EXPECT_TRUE(e.reason().ends_with("AENoCopyDictionary"));
    }
}

TEST(AENoCopyDictionaryTest, FastEnumerationFillsTheBufferInSteps) {
    AENoCopyDictionary d;
    AENoCopyDictionary::EnumerationState state;
    AENoCopyDictionary::Key buffer[16];
    // The same state is used again below, so a call on the empty dictionary must leave it ready to
    // start.
    EXPECT_EQ(d.countByEnumeratingWithState_objects_count(state, buffer, 16), 0u);
    for (int i = 0; i < 40; ++i) d.setObject_forKey(Value(i), std::make_shared<LayerKey>(i));
    std::vector<size_t> steps;
    while (size_t n = d.countByEnumeratingWithState_objects_count(state, buffer, 16)) steps.push_back(n);
    EXPECT_EQ(steps, (std::vector<size_t>{16, 16, 8}));
    std::vector<Value> values(40);
    std::vector<AENoCopyDictionary::Key> keys(40);
    d.getObjects_andKeys(values.data(), keys.data());
    // The order of entries is not assumed, only that values and keys line up index by index.
    for (size_t i = 0; i < 40; ++i) EXPECT_EQ(values[i].integerValue(), std::static_pointer_cast<LayerKey>(keys[i])->number);
}

}  // namespace
