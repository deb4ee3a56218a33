#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "Foundation/Value.h"

namespace {

// Texts long enough to live on the heap, so that an element moved or destroyed twice, or not at all,
// shows under the sanitizers.
Value longText(int i) { return Value("element number " + std::to_string(i) + " with a text too long to be short"); }

Value::Array longTexts(std::initializer_list<int> numbers) {
    Value::Array out;
    for (int i : numbers) out.push_back(longText(i));
    return out;
}

}  // namespace

TEST(ValueArray, GrowsCopiesAndMovesItsOwnElements) {
    Value::Array array;
    EXPECT_TRUE(array.empty());
    EXPECT_EQ(array.begin(), array.end());
    for (int i = 0; i < 100; ++i) {
        // Every other element is made from one already there, also at the moment the array is full.
        if (i % 2 == 1) {
            array.push_back(array[static_cast<size_t>(i - 1)]);
        } else {
            array.emplace_back(longText(i));
        }
    }
    ASSERT_EQ(array.size(), 100u);
    EXPECT_GE(array.capacity(), 100u);
    for (size_t i = 0; i < array.size(); ++i) ASSERT_EQ(array[i], longText(static_cast<int>(i & ~size_t{1}))) << i;
    EXPECT_EQ(array.front(), longText(0));
    EXPECT_EQ(array.back(), longText(98));
    EXPECT_EQ(array.data(), &array[0]);

    Value::Array copy = array;
    Value::Array moved = std::move(array);
    EXPECT_EQ(copy, moved);
    EXPECT_TRUE(array.empty());  // NOLINT(bugprone-use-after-move): a moved-from array is empty
    copy[0] = Value(1);
    EXPECT_NE(copy, moved);
    copy = moved;
    EXPECT_EQ(copy, moved);
    moved = {Value(1), Value("two")};
    EXPECT_EQ(moved, (Value::Array{1, "two"}));

    // Resizing, growing past the capacity, filling with an element of its own, and shrinking.
    copy.resize(3);
    EXPECT_EQ(copy, (Value::Array{longText(0), longText(0), longText(2)}));
    copy.shrink_to_fit();  // so that filling grows the array while copying one of its elements
    copy.resize(5, copy[2]);
    EXPECT_EQ(copy, (Value::Array{longText(0), longText(0), longText(2), longText(2), longText(2)}));
    copy.resize(7);
    EXPECT_TRUE(copy[6].isNull());
    copy.pop_back();
    copy.shrink_to_fit();
    EXPECT_EQ(copy.size(), 6u);
    EXPECT_EQ(copy.capacity(), 6u);
    copy.clear();
    EXPECT_TRUE(copy.empty());
    copy.shrink_to_fit();
    EXPECT_EQ(copy.capacity(), 0u);

    EXPECT_EQ(Value::Array(3).size(), 3u);
    EXPECT_EQ(Value::Array(2, longText(5)), longTexts({5, 5}));
    const std::vector<Value> source = {longText(1), longText(2)};
    EXPECT_EQ(Value::Array(source.begin(), source.end()), longTexts({1, 2}));
    EXPECT_THROW((void)longTexts({1}).at(1), std::out_of_range);
}

TEST(ValueArray, InsertsAndErasesAtTheEndsAndInTheMiddle) {
    using Edit = std::function<void(Value::Array&)>;
    const struct {
        const char* name;
        Edit edit;
        Value::Array expected;
    } cases[] = {
        {"insert at the front", [](Value::Array& a) { a.insert(a.begin(), longText(9)); }, longTexts({9, 1, 2, 3})},
        {"insert in the middle", [](Value::Array& a) { a.insert(a.begin() + 1, longText(9)); }, longTexts({1, 9, 2, 3})},
        {"insert at the end", [](Value::Array& a) { a.insert(a.end(), longText(9)); }, longTexts({1, 2, 3, 9})},
        {"insert an element of its own", [](Value::Array& a) { a.insert(a.begin(), a.back()); }, longTexts({3, 1, 2, 3})},
        {"insert copies", [](Value::Array& a) { a.insert(a.begin() + 2, 2, longText(9)); }, longTexts({1, 2, 9, 9, 3})},
        {"insert a list", [](Value::Array& a) { a.insert(a.begin() + 1, {longText(8), longText(9)}); }, longTexts({1, 8, 9, 2, 3})},
        {"insert its own elements", [](Value::Array& a) { a.insert(a.begin() + 1, a.begin(), a.end()); },
         longTexts({1, 1, 2, 3, 2, 3})},
        {"emplace in the middle", [](Value::Array& a) { a.emplace(a.begin() + 2, 7); },
         Value::Array{longText(1), longText(2), 7, longText(3)}},
        {"erase the front", [](Value::Array& a) { a.erase(a.begin()); }, longTexts({2, 3})},
        {"erase the middle", [](Value::Array& a) { a.erase(a.begin() + 1); }, longTexts({1, 3})},
        {"erase the back", [](Value::Array& a) { a.erase(a.end() - 1); }, longTexts({1, 2})},
        {"erase a range", [](Value::Array& a) { a.erase(a.begin(), a.begin() + 2); }, longTexts({3})},
        {"erase nothing", [](Value::Array& a) { a.erase(a.begin() + 1, a.begin() + 1); }, longTexts({1, 2, 3})},
        {"erase everything", [](Value::Array& a) { a.erase(a.begin(), a.end()); }, longTexts({})},
    };
    for (const auto& c : cases) {
        for (bool roomy : {false, true}) {
            // Full (the edit grows the array) and with room to spare (the edit works in place).
            Value::Array array = longTexts({1, 2, 3});
            if (roomy) array.reserve(16);
            c.edit(array);
            EXPECT_EQ(array, c.expected) << c.name << (roomy ? " (with room)" : " (full)");
        }
    }

    // The returned position is the first inserted element, or the one after the erased ones.
    Value::Array array = longTexts({1, 2, 3});
    EXPECT_EQ(*array.insert(array.begin() + 1, longText(9)), longText(9));
    EXPECT_EQ(*array.erase(array.begin() + 1), longText(2));
    // end() is read after the erase: in one expression the order of the two calls is unspecified.
    const auto afterErased = array.erase(array.begin() + 1, array.end());
    EXPECT_EQ(afterErased, array.end());
}
