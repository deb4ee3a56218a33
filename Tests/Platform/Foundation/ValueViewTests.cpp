/*
 * Checks that a ValueView handed out while a JSON array is enumerated reads exactly as the Value
 * parsed from the same text. The Value enumeration supplies the expected readings, and
 * expectReadsAs walks both trees together. Further tests parse other texts from inside the
 * callback and feed in malformed ones. The piece size is a setting on NSJSONSerialization that
 * outlives a test, so the tests share a fixture that puts the old size back.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Foundation/NSJSONSerialization.h"
#include "Foundation/ValueView.h"

namespace {

// Every reading of `view` agrees with the same reading of `value`, all the way down.
void expectReadsAs(ValueView view, const Value& value, const std::string& path) {
    SCOPED_TRACE(path);
    ASSERT_EQ(view.type(), value.type());
    EXPECT_EQ(view.isNumber(), value.isNumber());
    EXPECT_EQ(view.count(), value.count());
    EXPECT_EQ(view.integerValue(), value.integerValue());
    EXPECT_EQ(view.doubleValue(), value.doubleValue());
    EXPECT_EQ(view.boolValue(), value.boolValue());
    EXPECT_EQ(view.stringValue(), value.stringValue());
    EXPECT_EQ(view.asString().has_value(), value.asString().has_value());
    if (value.asString()) {
        EXPECT_EQ(*view.asString(), *value.asString());
    }
    EXPECT_TRUE(view["no such key"].isNull());
    EXPECT_EQ(view.value(), value);
    if (const auto* items = value.asArray()) {
        size_t i = 0;
        for (ValueView item : view.elements()) {
            ASSERT_LT(i, items->size());
            expectReadsAs(item, (*items)[i], path + "/" + std::to_string(i));
            ++i;
        }
        EXPECT_EQ(i, items->size());
    } else {
        EXPECT_TRUE(view.elements().empty());
    }
    if (const auto* entries = value.asDictionary()) {
        // The keys come from the Value, so a key that only the view has goes unseen here and shows
        // up in the count comparison above.
        for (const auto& [key, item] : *entries) expectReadsAs(view[key], item, path + "." + key);
    }
}

class ValueViewReading : public ::testing::Test {
protected:
    void TearDown() override { NSJSONSerialization::setEnumerationPieceBytes(saved_); }

private:
    // Read when the fixture is constructed, which googletest does anew for each test before its
    // body runs, so it holds the size from before the test's changes.
    size_t saved_ = NSJSONSerialization::enumerationPieceBytes();
};

TEST_F(ValueViewReading, ReadsAsTheValueTheTextParsesInto) {
    const std::vector<std::string> texts = {
        // Equal keys: the last counts, in an element (whose keys are gathered) and in a nested object.
        R"([{"b": 1, "a": "x", "b": 2}, {"o": {"k": 1, "k": [2]}, "k": 3, "k": null}])",
        // Escapes, long texts, characters beyond the basic plane.
        R"([{"s": "esc \"q\" \\ \/ \u00e9 \ud83d\ude00 \n\t", "long": "a text well over fifteen bytes long", "": ""}])",
        // Numbers at and beyond the integer range, reals, signed zero.
        R"([18446744073709551615, 18446744073709551616, -9223372036854775808, 9223372036854775807,
            9223372036854775808, -9223372036854775809, 1.5, -0.0, 1e300, 0, -7])",
        // Every kind, empty containers, nesting.
        R"([true, false, null, "", [], {}, [[[]]], {"a": {"b": {"c": [1, {"d": null}]}}}, [1, "two", [3]]])",
        // Texts read as numbers and flags.
        R"(["12abc", " 7", "yes", "0.5e1", "-0", "T", "nope"])",
    };
    // Every text is longer than 24 bytes and far shorter than 1 MiB, so each is read once under a
    // piece size it fits in and once under one it exceeds.
    for (size_t pieceBytes : {size_t{1} << 20, size_t{24}}) {
        NSJSONSerialization::setEnumerationPieceBytes(pieceBytes);
        for (const std::string& text : texts) {
            std::vector<Value> values;
            ASSERT_TRUE(NSJSONSerialization::enumerateArrayElementsWithData_usingBlock_error(text, [&](const Value& v) {
                values.push_back(v);
                return true;
            })) << text;
            size_t i = 0;
            ASSERT_TRUE(NSJSONSerialization::enumerateArrayElementViewsWithData_usingBlock_error(text, [&](ValueView view) {
                // ASSERT macros return void and cannot be used in a callback that returns bool, so
                // the bound is reported here and enforced by the if below.
                EXPECT_LT(i, values.size());
                if (i < values.size()) {
                    expectReadsAs(view, values[i], text + " #" + std::to_string(i));
                    // A view of the Value reads the same.
                    expectReadsAs(ValueView(values[i]), values[i], "of the value: " + text + " #" + std::to_string(i));
                }
                ++i;
                return true;
            })) << text;
            EXPECT_EQ(i, values.size()) << text;
        }
    }
    EXPECT_TRUE(ValueView().isNull());
    EXPECT_TRUE(ValueView()["a"].isNull());
    EXPECT_TRUE(ValueView().elements().empty());
}

TEST_F(ValueViewReading, ViewsStayValidWhileTheReaderParsesOtherTexts) {
    // The shortest element takes 23 bytes, so at 16 no element fits within one piece.
    for (size_t pieceBytes : {size_t{1} << 20, size_t{16}}) {
        NSJSONSerialization::setEnumerationPieceBytes(pieceBytes);
        std::vector<std::string> seen;
        EXPECT_TRUE(NSJSONSerialization::enumerateArrayElementViewsWithData_usingBlock_error(
            R"([{"id": "first", "n": 1}, {"id": "second", "n": 2}, {"id": "third", "n": 3}])", [&](ValueView outer) {
                // Both parses run before outer is read, so anything they overwrote in state shared
                // with the outer enumeration would show in the id and n read afterwards.
                EXPECT_TRUE(NSJSONSerialization::JSONObjectWithData_options_error(R"({"id": "other"})"));
                EXPECT_TRUE(NSJSONSerialization::enumerateArrayElementViewsWithData_usingBlock_error(
                    R"([{"id": "inner", "x": 0}, 5])", [&](ValueView inner) {
                        if (inner.isDictionary()) {
                            EXPECT_EQ(inner["id"].asString(), "inner");
                        }
                        return true;
                    }));
                seen.emplace_back(outer["id"].asString().value_or("?"));
                seen.back() += std::to_string(outer["n"].integerValue());
                // Returning false ends the enumeration: at the second element seen.size() is 2, so
                // the third is never visited, and the call must still report success.
                return seen.size() < 2;
            }));
        EXPECT_EQ(seen, (std::vector<std::string>{"first1", "second2"}));
    }
}

TEST_F(ValueViewReading, RefusesWhatTheValueReaderRefuses) {
    for (const char* text : {"", "[1, 2", "{\"a\": 1}", "42", "[1] x", "[\"\xff\"]"}) {
        size_t calls = 0;
        NSError error;
        EXPECT_FALSE(NSJSONSerialization::enumerateArrayElementViewsWithData_usingBlock_error(
            text, [&](ValueView) { return ++calls > 0; }, &error))
            << text;
        // In "[1, 2" a complete element precedes the error, so zero calls means the fault must be
        // found before any element is handed out.
        EXPECT_EQ(calls, 0u) << text;
        EXPECT_EQ(error.code, NSJSONSerialization::kReadCorruptError) << text;
    }
}

}  // namespace
