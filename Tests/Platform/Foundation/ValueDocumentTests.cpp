#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <unordered_set>
#include <variant>
#include <vector>

#include "Foundation/NSJSONSerialization.h"
#include "Foundation/NSPredicate.h"
#include "Foundation/NSPropertyListSerialization.h"
#include "Foundation/Value.h"
#include "Foundation/ValueView.h"

namespace {

Value parseDocument(std::string_view text) { return NSJSONSerialization::JSONObjectWithData_options_error(text).value(); }

const char* const kFeed =
    R"({"movies": [{"id": "1", "title": "A title longer than a short string", "genres": ["Drama", "Comedy"]},
                  {"id": "2", "title": "Two", "genres": []}], "count": 2, "z": {"nested": {"deeper": [1, 2.5, null]}}})";

// The same document built by hand, with containers of their own.
Value built() {
    return Value::dictionary(
        {{"movies", Value::array({Value::dictionary({{"id", "1"},
                                                     {"title", "A title longer than a short string"},
                                                     {"genres", Value::array({"Drama", "Comedy"})}}),
                                  Value::dictionary({{"id", "2"}, {"title", "Two"}, {"genres", Value::array({})}})})},
         {"count", 2},
         {"z", Value::dictionary({{"nested", Value::dictionary({{"deeper", Value::array({1, 2.5, Value()})}})}})}});
}

}  // namespace

// A parsed document's containers share its memory; to everything outside they read, compare and
// copy like containers of their own.
TEST(ValueDocument, ReadsComparesAndHashesLikeBuiltValues) {
    const Value parsed = parseDocument(kFeed);
    const Value made = built();
    EXPECT_EQ(parsed, made);
    EXPECT_EQ(made, parsed);
    EXPECT_EQ(parsed.hash(), made.hash());
    EXPECT_TRUE(parsed["movies"].isArray());
    EXPECT_TRUE(parsed["z"]["nested"].isDictionary());
    EXPECT_EQ(parsed["movies"].at(0)["genres"].at(1), Value("Comedy"));
    EXPECT_EQ(parsed.description(), made.description());
    EXPECT_EQ(NSJSONSerialization::stringWithJSONObject_options_error(parsed),
              NSJSONSerialization::stringWithJSONObject_options_error(made));
    // Keys stay in order and findable.
    std::vector<std::string> keys;
    for (const auto& [key, value] : *parsed.asDictionary()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"count", "movies", "z"}));
}

TEST(ValueDocument, PartsOutliveTheRootAndOtherThreads) {
    std::optional<Value> root = parseDocument(kFeed);
    Value movie = (*root)["movies"].at(0);
    Value genres = movie["genres"];
    const Value title = movie["title"];
    root.reset();
    EXPECT_EQ(*title.asString(), "A title longer than a short string");
    EXPECT_EQ(genres.at(0), Value("Drama"));
    movie = Value();
    EXPECT_EQ(genres.count(), 2u);

    // Copies held and let go on other threads while this one reads.
    const Value shared = parseDocument(kFeed);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([shared] {
            for (int i = 0; i < 1000; ++i) {
                Value part = shared["z"]["nested"]["deeper"];
                EXPECT_EQ(part.count(), 3u);
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(shared, built());
}

// Writes give the value a copy of its own: other holders of the document see no change, and a
// document's own element put back into it keeps nothing alive for ever (the leak checker would say).
TEST(ValueDocument, WritesCopyAndLeaveTheDocumentAlone) {
    const Value parsed = parseDocument(kFeed);
    Value changed = parsed;
    changed.set("count", 3);
    changed.mutableDictionary()["movies"].append(parsed["movies"].at(0));
    changed.mutableDictionary().erase("z");
    EXPECT_EQ(parsed, built());
    EXPECT_EQ(changed["count"], Value(3));
    EXPECT_EQ(changed["movies"].count(), 3u);
    EXPECT_EQ(changed["movies"].at(2), parsed["movies"].at(0));
    EXPECT_FALSE(changed.asDictionary()->contains("z"));

    Value array = parseDocument("[[1], {\"a\": [2]}]");
    array.mutableArray().push_back(array.at(0));
    array.mutableArray()[1].mutableDictionary()["a"].append(3);
    EXPECT_EQ(array, Value::array({Value::array({1}), Value::dictionary({{"a", Value::array({2, 3})}}), Value::array({1})}));

    // Fragments and empty containers take no document.
    EXPECT_EQ(NSJSONSerialization::JSONObjectWithData_options_error(
                  "\"a long fragment, longer than sixteen\"", NSJSONSerialization::NSJSONReadingFragmentsAllowed),
              Value("a long fragment, longer than sixteen"));
    EXPECT_EQ(parseDocument("{}"), Value(ValueDictionary()));
    EXPECT_EQ(parseDocument("[]"), Value(Value::Array()));
}

// A document's strings lie in its memory, not in strings of their own: everything that reads a string
// reads one of them as it reads the same text held by a Value of its own.
TEST(ValueDocument, StringsReadLikeOwnedStrings) {
    // As written in JSON, and the text read.
    const struct {
        const char* json;
        const char* text;
    } cases[] = {
        {"", ""},
        {"a", "a"},
        {"Drama", "Drama"},
        {"exactly fifteen", "exactly fifteen"},
        {"sixteen bytes ok", "sixteen bytes ok"},
        {"A title longer than any short string is kept", "A title longer than any short string is kept"},
        {"  -17.5e1 and the rest", "  -17.5e1 and the rest"},
        {"42", "42"},
        {"yes", "yes"},
        {"0", "0"},
        {R"(Caf\u00e9 \"Noir\" \\ tab\there)", "Caf\u00e9 \"Noir\" \\ tab\there"},
        {R"(line\nbreak \/ slash \ud83c\udfac)", "line\nbreak / slash \U0001F3AC"},
    };
    std::string json = "[";
    for (const auto& c : cases) json += std::string(json.size() > 1 ? "," : "") + "\"" + c.json + "\"";
    const Value parsed = parseDocument(json + "]");
    ASSERT_EQ(parsed.count(), std::size(cases));
    std::unordered_set<Value> owned;
    for (size_t i = 0; i < parsed.count(); ++i) {
        const Value& inDocument = parsed.at(i);
        const Value own(std::string(cases[i].text));
        SCOPED_TRACE(own.description());
        ASSERT_TRUE(inDocument.isString());
        EXPECT_EQ(inDocument.type(), Value::Type::String);
        EXPECT_EQ(inDocument.asString(), std::string_view(cases[i].text));
        EXPECT_EQ(inDocument, own);
        EXPECT_EQ(own, inDocument);
        EXPECT_EQ(inDocument.hash(), own.hash());
        EXPECT_EQ(inDocument.stringValue(), own.stringValue());
        EXPECT_EQ(inDocument.integerValue(), own.integerValue());
        EXPECT_DOUBLE_EQ(inDocument.doubleValue(), own.doubleValue());
        EXPECT_EQ(inDocument.boolValue(), own.boolValue());
        EXPECT_EQ(inDocument.description(), own.description());
        EXPECT_EQ(ValueView(inDocument).asString(), ValueView(own).asString());
        EXPECT_EQ(NSJSONSerialization::stringWithJSONObject_options_error(Value::array({inDocument})),
                  NSJSONSerialization::stringWithJSONObject_options_error(Value::array({own})));
        for (auto format : {NSPropertyListXMLFormat_v1_0, NSPropertyListBinaryFormat_v1_0}) {
            EXPECT_EQ(NSPropertyListSerialization::dataWithPropertyList_format_options_error(inDocument, format),
                      NSPropertyListSerialization::dataWithPropertyList_format_options_error(own, format));
        }
        EXPECT_TRUE(NSPredicate::compareValues(inDocument, NSEqualToPredicateOperatorType, own, 0));
        EXPECT_TRUE(NSPredicate::compareValues(own, NSBeginsWithPredicateOperatorType, inDocument, NSCaseInsensitivePredicateOption));
        EXPECT_EQ(NSPredicate::predicateWithFormat("title == %@", {inDocument}).predicateFormat(),
                  NSPredicate::predicateWithFormat("title == %@", {own}).predicateFormat());
        owned.insert(own);
    }
    // Found in a set of owned strings, and the other way round.
    for (const Value& inDocument : *parsed.asArray()) EXPECT_TRUE(owned.contains(inDocument));
    std::unordered_set<Value> fromDocument(parsed.asArray()->begin(), parsed.asArray()->end());
    EXPECT_TRUE(fromDocument.contains(Value("A title longer than any short string is kept")));
    EXPECT_FALSE(fromDocument.contains(Value("A title longer than any short string is kep")));
    EXPECT_NE(parsed.at(2), Value("drama"));
}

// A string taken out of a document keeps the text's memory: a copy outlives every other reference to
// the document (the address checker would see the text read after it was freed), however it was taken.
TEST(ValueDocument, StringsTakenOutKeepTheirText) {
    const std::string longText(300, 'x');
    std::vector<Value> kept;
    {
        const Value root = parseDocument(R"({"short": "ab", "long": ")" + longText + R"(", "list": ["one", ")" +
                                         longText + R"("], "empty": ""})");
        kept.push_back(root["short"]);
        kept.push_back(root["long"]);
        Value moved = root["list"].at(1);
        kept.push_back(std::move(moved));
        Value assigned;
        assigned = root["empty"];
        kept.push_back(assigned);
        // A dictionary made mutable copies its entries out of the document.
        Value copy = root;
        copy.set("added", 1);
        kept.push_back(copy);
    }
    EXPECT_EQ(kept[0], Value("ab"));
    EXPECT_EQ(*kept[1].asString(), longText);
    EXPECT_EQ(*kept[2].asString(), longText);
    EXPECT_EQ(kept[3], Value(""));
    EXPECT_EQ(*kept[4]["long"].asString(), longText);
    EXPECT_EQ(kept[4]["list"].at(0), Value("one"));

    // A document whose root is a string lives as long as that string.
    const Value fragment = NSJSONSerialization::JSONObjectWithData_options_error(
                               "\"" + longText + "\"", NSJSONSerialization::NSJSONReadingFragmentsAllowed)
                               .value();
    Value copied = fragment;
    EXPECT_EQ(*copied.asString(), longText);

    // Writes replace a document string like any other: the value holds the new text, and asking a
    // string for a container stays an error (it does not read as null).
    Value replaced = kept[1];
    replaced = Value("new");
    EXPECT_EQ(replaced, Value("new"));
    EXPECT_EQ(*kept[1].asString(), longText);
    Value notAContainer = kept[2];
    EXPECT_THROW(notAContainer.mutableArray(), std::bad_variant_access);
    EXPECT_THROW(notAContainer.mutableDictionary(), std::bad_variant_access);
    EXPECT_EQ(*notAContainer.asString(), longText);
}

// A document's arrays keep their elements in its memory. A copy of one is an array of its own that
// outlives the document, and changing an array taken from a document leaves the document as it was.
TEST(ValueDocument, ArrayCopiesAreTheirOwnAndOutliveTheDocument) {
    const std::string longText = "a text that is far too long to be kept inside the value itself";
    // Long texts as elements (the document must destroy them), nested arrays, and one array larger
    // than any block the document makes.
    std::string text = "[\"" + longText + "\", [[\"" + longText + "\"], []], {\"a\": [1, 2]}, [";
    for (int i = 0; i < 12000; ++i) text += (i ? "," : "") + std::to_string(i);
    text += "]]";
    std::optional<Value> root = parseDocument(text);
    ASSERT_EQ(root->count(), 4u);

    Value::Array copy = *root->asArray();
    Value::Array large = *root->at(3).asArray();
    Value nested = root->at(1);
    Value changed = *root;
    Value::Array& top = changed.mutableArray();
    top.erase(top.begin());
    Value::Array& inner = top[0].mutableArray();
    inner.insert(inner.begin() + 1, "middle");
    top[1].mutableDictionary()["a"].append(3);
    EXPECT_EQ(root->at(0), Value(longText));
    EXPECT_EQ(root->at(1).count(), 2u);
    EXPECT_EQ(root->at(2)["a"], Value::array({1, 2}));
    EXPECT_EQ(changed.at(0), Value::array({Value::array({longText}), "middle", Value::array({})}));
    EXPECT_EQ(changed.at(1)["a"], Value::array({1, 2, 3}));

    root.reset();
    // Each copy reads and grows after the document (or, for the nested part, the root) is gone.
    ASSERT_EQ(copy.size(), 4u);
    EXPECT_EQ(copy[0], Value(longText));
    EXPECT_EQ(copy[1].at(0).at(0), Value(longText));
    copy.insert(copy.begin() + 1, Value(longText));
    copy.erase(copy.begin() + 3);
    ASSERT_EQ(copy.size(), 4u);
    EXPECT_EQ(copy[1], Value(longText));
    EXPECT_EQ(copy[3].count(), 12000u);
    ASSERT_EQ(large.size(), 12000u);
    EXPECT_EQ(large[11999], Value(11999));
    large.push_back(12000);
    EXPECT_EQ(large.back(), Value(12000));
    EXPECT_EQ(nested.at(0).at(0), Value(longText));
    EXPECT_EQ(changed.at(2).count(), 12000u);
}

TEST(ValueDictionary, KeepsItsOrderThroughInsertsErasesCopiesAndMoves) {
    ValueDictionary d;
    for (const char* key : {"m", "c", "x", "a", "q", "b", "z", "k"}) d.set(key, std::string(key) + " is a long value text");
    d["e"] = 5;
    EXPECT_TRUE(d.erase("x"));
    EXPECT_FALSE(d.erase("x"));
    std::string order;
    for (const auto& entry : d) order += entry.first;
    EXPECT_EQ(order, "abcekmqz");
    ValueDictionary copy = d;
    ValueDictionary moved = std::move(d);
    EXPECT_EQ(copy, moved);
    copy = moved;
    moved = ValueDictionary{{"only", 1}};
    EXPECT_EQ(moved.size(), 1u);
    EXPECT_EQ(copy.get("q")->stringValue(), "q is a long value text");
}

// A thread keeps the blocks of the documents it let go for its next ones, of whatever size: documents
// of very different sizes read one after another (and while others are still alive) each get blocks
// that hold all of them, whichever spare block they are given.
TEST(ValueDocument, DocumentsOfEverySizeReuseTheThreadsBlocks) {
    auto feedOf = [](int movies, size_t titleLength) {
        std::string text = "[";
        for (int i = 0; i < movies; ++i) {
            if (i > 0) text += ',';
            text += R"({"id": ")" + std::to_string(i) + R"(", "title": ")" + std::string(titleLength, 'a' + i % 26) +
                    R"(", "genres": ["Drama", "Comedy"], "posters": {"poster": "http://example.com/p.jpg"}})";
        }
        return text + "]";
    };
    auto expectRead = [](const Value& list, int movies, size_t titleLength) {
        ASSERT_EQ(list.count(), static_cast<size_t>(movies));
        for (int i = 0; i < movies; ++i) {
            const Value& movie = list.at(static_cast<size_t>(i));
            ASSERT_EQ(movie["id"], Value(std::to_string(i)));
            ASSERT_EQ(movie["title"], Value(std::string(titleLength, 'a' + i % 26)));
            ASSERT_EQ(movie["posters"]["poster"], Value("http://example.com/p.jpg"));
        }
    };
    // Large (blocks of the largest size), small, one dictionary larger than any block, and small again.
    const struct {
        int movies;
        size_t titleLength;
    } sizes[] = {{3000, 40}, {1, 3}, {40, 20}, {1, 3}, {5000, 10}, {2, 3}, {700, 100}, {1, 3}, {60, 5}};
    Value kept = parseDocument(feedOf(200, 30));
    for (int round = 0; round < 2; ++round) {
        for (const auto& size : sizes) {
            const Value list = parseDocument(feedOf(size.movies, size.titleLength));
            expectRead(list, size.movies, size.titleLength);
        }
        std::string wide = "{";
        for (int i = 0; i < 20000; ++i) wide += (i ? ",\"k" : "\"k") + std::to_string(i) + "\": " + std::to_string(i);
        const Value dictionary = parseDocument(wide + "}");
        ASSERT_EQ(dictionary.count(), 20000u);
        EXPECT_EQ(dictionary["k19999"], Value(19999));
        // Element by element, as lists are read: a small document per element.
        int seen = 0;
        NSJSONSerialization::enumerateArrayElementsWithData_usingBlock_error(feedOf(300, 50), [&](const Value& movie) {
            EXPECT_EQ(movie["title"], Value(std::string(50, 'a' + seen % 26)));
            ++seen;
            return true;
        });
        EXPECT_EQ(seen, 300);
    }
    expectRead(kept, 200, 30);
}
