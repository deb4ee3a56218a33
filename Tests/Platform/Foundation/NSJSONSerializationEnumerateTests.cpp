#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>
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

// Parsers are lent between threads: threads reading at once, more of them than are kept for reuse,
// each read their own text, whole and element by element, with reads nested inside the elements.
TEST(NSJSONSerializationEnumerate, ThreadsReadingAtOnceEachReadTheirOwnText) {
    constexpr int kThreads = 8;
    constexpr int kRounds = 200;
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t, &wrong] {
            const std::string filler(static_cast<size_t>(t) * 40, 'x');
            const std::string text = "[" + std::to_string(t) + ", \"" + filler + "\"]";
            const Value expected = Value::array({Value(t), Value(filler)});
            for (int round = 0; round < kRounds; ++round) {
                if (NSJSONSerialization::JSONObjectWithData_options_error(text) != expected) ++wrong;
                Value::Array seen;
                NSJSONSerialization::enumerateArrayElementsWithData_usingBlock_error(text, [&](const Value& v) {
                    const std::string inner = "[" + std::to_string(round) + "]";
                    if (NSJSONSerialization::JSONObjectWithData_options_error(inner) != Value::array({Value(round)})) ++wrong;
                    seen.push_back(v);
                    return true;
                });
                if (Value(seen) != expected) ++wrong;
            }
        });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace

// Long texts are checked and read in pieces; small pieces here make short texts take that road.
class NSJSONSerializationEnumeratePieces : public ::testing::Test {
protected:
    void SetUp() override { NSJSONSerialization::setEnumerationPieceBytes(24); }
    void TearDown() override { NSJSONSerialization::setEnumerationPieceBytes(saved_); }

    // What enumeration hands out, or nullopt when it refuses the text.
    static std::optional<Value::Array> elements(std::string_view text) {
        Value::Array seen;
        if (!NSJSONSerialization::enumerateArrayElementsWithData_usingBlock_error(text, [&](const Value& v) {
                seen.push_back(v);
                return true;
            }))
            return std::nullopt;
        return seen;
    }

private:
    size_t saved_ = NSJSONSerialization::enumerationPieceBytes();
};

TEST_F(NSJSONSerializationEnumeratePieces, ReadsWhatTheWholeReaderReads) {
    // Commas and brackets inside strings, elements longer than a piece, big integers, nesting.
    for (const char* text : {
             R"( [ {"a": "x},{y", "b": [1, 2, {"c": "],["}]}, {"d": "},"}, 3, "plain, text, with commas", [[], {}],
                  18446744073709551616, {"e": "a long string that spans more than one piece by itself"}, null ] )",
             R"([1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30])",
             R"([{"title":"One"},{"title":"Two"},{"title":"Three"},{"title":"Four"},{"title":"Five"}])",
             // Escaped quotes and backslashes before commas and brackets.
             R"(["a \"quoted\", [text]", "ends in a backslash \\", {"k": "\\\"},{\\"}, "\\\\\\\\\",]", 7, 8, 9, 10])",
         }) {
        const auto whole = NSJSONSerialization::JSONObjectWithData_options_error(text);
        ASSERT_TRUE(whole) << text;
        const auto pieces = elements(text);
        ASSERT_TRUE(pieces) << text;
        EXPECT_EQ(Value(*pieces), *whole) << text;
    }
}

TEST_F(NSJSONSerializationEnumeratePieces, FollowsEscapesAcrossBlocksOf64Bytes) {
    // Escape runs and quotes at every offset around the boundaries the scan works in.
    for (size_t shift = 0; shift < 70; ++shift) {
        for (const char* run : {R"(\\)", R"(\")", R"(\\\")", R"(\\\\)"}) {
            const std::string text = "[\"" + std::string(shift, 'x') + run + "\", \"],[\", " + std::string(shift, ' ') +
                                     R"({"a": ["\\", "\"", 1]}, 2, "3,", [4], {"b": "}"}])";
            const auto whole = NSJSONSerialization::JSONObjectWithData_options_error(text);
            ASSERT_TRUE(whole) << text;
            const auto pieces = elements(text);
            ASSERT_TRUE(pieces) << text;
            EXPECT_EQ(Value(*pieces), *whole) << text;
        }
    }
}

TEST_F(NSJSONSerializationEnumeratePieces, RefusesBrokenLongTexts) {
    const std::string run = R"({"a": 1}, {"b": 2}, {"c": 3}, {"d": 4}, {"e": 5}, {"f": 6})";
    for (const std::string& text : {
             "[" + run + ",]",                          // trailing comma
             "[" + run + ",, " + run + "]",             // empty element
             "[" + run + ", " + run + "] ]",            // one bracket too many
             "[" + run + "], [" + run + "]",            // two texts
             "[" + run + " " + run + "]",               // missing comma
             "[" + run + ", {\"g\": \"\xff\"}]",       // bad UTF-8 in the last piece
             "[" + run + ", {\"g\": 1}, {\"h\": [}]",   // broken element
         }) {
        EXPECT_FALSE(elements(text)) << text;
    }
}

TEST_F(NSJSONSerializationEnumeratePieces, StopsWhenTold) {
    std::string text = "[";
    for (int i = 0; i < 1000; ++i) text += (i ? ",{\"n\":" : "{\"n\":") + std::to_string(i) + "}";
    text += "]";
    std::vector<int64_t> seen;
    EXPECT_TRUE(NSJSONSerialization::enumerateArrayElementsWithData_usingBlock_error(text, [&](const Value& v) {
        seen.push_back(v["n"].integerValue());
        return seen.size() < 500;
    }));
    ASSERT_EQ(seen.size(), 500u);
    for (size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], static_cast<int64_t>(i));
}
