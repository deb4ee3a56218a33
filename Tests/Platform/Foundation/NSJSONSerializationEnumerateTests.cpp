#include <gtest/gtest.h>

#include <vector>

#include "Foundation/NSJSONSerialization.h"

namespace {

TEST(NSJSONSerializationEnumerate, HandsElementsInOrderUntilTold) {
    std::vector<Value> seen;
    EXPECT_TRUE(NSJSONSerialization::enumerateArrayElementsWithData_usingBlock_error(
        R"([1, "two", {"b": 2, "a": [null]}, 18446744073709551616, true])", [&](const Value& v) {
            seen.push_back(v);
            return true;
        }));
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_EQ(seen[1], Value("two"));
    EXPECT_EQ(seen[2], *NSJSONSerialization::JSONObjectWithData_options_error(R"({"a": [null], "b": 2})"));
    EXPECT_TRUE(seen[3].isReal());  // beyond 64 bits, as the full reader gives it

    size_t count = 0;
    EXPECT_TRUE(NSJSONSerialization::enumerateArrayElementsWithData_usingBlock_error("[1, 2, 3, 4]", [&](const Value&) {
        // Parsing inside the block leaves the enumeration's parser alone.
        EXPECT_TRUE(NSJSONSerialization::JSONObjectWithData_options_error("[9]"));
        EXPECT_TRUE(NSJSONSerialization::enumerateArrayElementsWithData_usingBlock_error("[7]", [](const Value& v) {
            EXPECT_EQ(v, Value(7));
            return true;
        }));
        return ++count < 2;
    }));
    EXPECT_EQ(count, 2u);
}

TEST(NSJSONSerializationEnumerate, RefusesBrokenTextAndOtherTops) {
    for (const char* text : {"", "[1, 2", "{\"a\": 1}", "42", "[1] x", "[\"\xff\"]"}) {
        size_t calls = 0;
        NSError error;
        EXPECT_FALSE(NSJSONSerialization::enumerateArrayElementsWithData_usingBlock_error(
            text, [&](const Value&) { return ++calls > 0; }, &error))
            << text;
        EXPECT_EQ(calls, 0u) << text;
        EXPECT_EQ(error.code, NSJSONSerialization::kReadCorruptError) << text;
    }
}

}  // namespace
