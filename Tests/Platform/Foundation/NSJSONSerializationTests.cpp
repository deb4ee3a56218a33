/*
 * Reads fixed texts into Value trees, writes Values back to text, and compares both directions
 * with exact expectations. Most cases go through two thin helpers, parse and write, while a few
 * call the serializer directly for the validity check or the written bytes. A refused text gives
 * an empty optional and code 3840, and a refused value gives code 3852, both in the Cocoa domain.
 * The tests keep no state between them, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "Foundation/NSDate.h"
#include "Foundation/NSJSONSerialization.h"
#include "Foundation/NSObject.h"

namespace {

std::optional<Value> parse(std::string_view text, unsigned options = 0, NSError* error = nullptr) {
    return NSJSONSerialization::JSONObjectWithData_options_error(text, options, error);
}

// A failed write becomes "<failed>", which no expectation matches, so the comparison reports it
// and no empty optional is dereferenced.
std::string write(const Value& value, unsigned options = 0, NSError* error = nullptr) {
    return NSJSONSerialization::stringWithJSONObject_options_error(value, options, error).value_or("<failed>");
}

}  // namespace

TEST(NSJSONSerialization, ParsesFeedShapedDocuments) {
    auto feed = parse(R"({"items":[{"id":"123","title":"Caf\u00e9 \"Noir\"","runtime":112,"rating":7.5,
                          "exclusive":true,"poster":null,"genres":["Drama","Comedy"]}],"count":1,"b":1,"b":2})");
    ASSERT_TRUE(feed);
    const Value& movie = (*feed)["items"].at(0);
    EXPECT_EQ(*movie["id"].asString(), "123");
    EXPECT_EQ(*movie["title"].asString(), "Caf\u00e9 \"Noir\"");
    EXPECT_TRUE(movie["runtime"].isInteger());
    EXPECT_EQ(movie["runtime"].integerValue(), 112);
    EXPECT_TRUE(movie["rating"].isReal());
    EXPECT_TRUE(movie["exclusive"].isBool());
    // A null member stays in the dictionary as a key with a null value. It is not dropped.
    EXPECT_TRUE(movie.asDictionary()->contains("poster"));
    EXPECT_TRUE(movie["poster"].isNull());
    EXPECT_EQ(movie["genres"].count(), 2u);
    EXPECT_EQ(*movie["genres"].at(1).asString(), "Comedy");
    // The last of repeated keys wins.
    EXPECT_EQ((*feed)["b"].integerValue(), 2);
}

TEST(NSJSONSerialization, NumbersKeepIntegersThatFitAndTurnOthersIntoReals) {
    struct Case {
        const char* text;
        bool integer;
        double value;
    };
    // The rows sit on both sides of the int64 limits: 9223372036854775807 stays an integer and
    // 9223372036854775808 becomes a real. A fraction or an exponent also makes a real, even when
    // the value is whole, as 1e2 does.
    const Case cases[] = {
        {"[0]", true, 0},
        {"[-42]", true, -42},
        {"[9223372036854775807]", true, 9223372036854775807.0},
        {"[-9223372036854775808]", true, -9223372036854775808.0},
        {"[9223372036854775808]", false, 9223372036854775808.0},
        {"[18446744073709551615]", false, 18446744073709551615.0},
        {"[18446744073709551616]", false, 18446744073709551616.0},
        {"[-9223372036854775809]", false, -9223372036854775809.0},
        {"[123456789012345678901234567890]", false, 1.2345678901234568e29},
        {"[1.5]", false, 1.5},
        {"[1e2]", false, 100},
        {"[-0.0]", false, 0},
    };
    for (const auto& c : cases) {
        auto v = parse(c.text);
        ASSERT_TRUE(v) << c.text;
        EXPECT_EQ(v->at(0).isInteger(), c.integer) << c.text;
        EXPECT_DOUBLE_EQ(v->at(0).doubleValue(), c.value) << c.text;
    }
    // The doubles nearest 2^63-1 and 2^63 are the same, so the comparison in the loop cannot show
    // a lost last digit. This one compares the integer exactly.
    EXPECT_EQ(parse("[9223372036854775807]")->at(0).integerValue(), std::numeric_limits<int64_t>::max());
}

TEST(NSJSONSerialization, MalformedInputIsAnErrorWithTheCocoaCode) {
    // These are std::string and not char pointers so that a text can hold a NUL. The last one is
    // given its length of 7, or it would end after the comma.
    const std::string cases[] = {
        "",
        "   ",
        "{",
        "[1,]",
        "{\"a\" 1}",
        "[1] [2]",
        "{'a':1}",
        "[\"unterminated]",
        "[nul]",
        "[\"\xff\xfe\"]",         // invalid UTF-8
        "[\"\xc3\"]",             // truncated sequence
        "[\"\\ud800\"]",          // lone surrogate escape
        "[01]",
        "[1e999]",
        std::string(2000, '[') + std::string(2000, ']'),  // deeper than the parser allows
        std::string("[1,\0 2]", 7),
    };
    for (const auto& text : cases) {
        NSError error;
        // Fragments are allowed here, so a refusal comes from the broken text and not from the
        // rule about top-level values.
        EXPECT_FALSE(parse(text, NSJSONSerialization::NSJSONReadingFragmentsAllowed, &error)) << text.substr(0, 40);
        EXPECT_EQ(error.domain, "NSCocoaErrorDomain");
        EXPECT_EQ(error.code, 3840);
        EXPECT_FALSE(error.userInfo["NSDebugDescription"].stringValue().empty());
    }
}

TEST(NSJSONSerialization, TopLevelFragmentsNeedTheOption) {
    // The spaces around 2.5 show that blanks about a fragment are accepted too.
    const char* fragments[] = {"\"text\"", "12", "true", "null", " 2.5 "};
    for (const char* text : fragments) {
        NSError error;
        EXPECT_FALSE(parse(text, 0, &error)) << text;
        EXPECT_EQ(error.code, 3840);
        EXPECT_TRUE(parse(text, NSJSONSerialization::NSJSONReadingFragmentsAllowed)) << text;
    }
    EXPECT_EQ(*parse("\"a\\/b\"", NSJSONSerialization::NSJSONReadingAllowFragments)->asString(), "a/b");
    // The two levels differ: a filled optional says the text was read, and the null inside it is
    // the value that was read.
    EXPECT_TRUE(parse("null", NSJSONSerialization::NSJSONReadingAllowFragments)->isNull());
}

TEST(NSJSONSerialization, WritesCompactlyWithThePlatformsEscapes) {
    const Value value = Value::dictionary({
        {"url", "http://host/a/b"},
        {"quote", "say \"hi\"\\ \n\t\x01"},
        {"n", 42},
        {"neg", -7},
        {"r", 0.1},
        {"whole", 2.0},
        {"yes", true},
        {"e", 1e5},
        {"nothing", Value()},
        {"list", Value::array({1, "two", Value::array({}), Value::dictionary({})})},
        {"text", "caf\u00e9"},
    });
    EXPECT_EQ(write(value),
              R"({"e":100000,"list":[1,"two",[],{}],"n":42,"neg":-7,"nothing":null,"quote":"say \"hi\"\\ \n\t\u0001",)"
              R"("r":0.1,"text":"café","url":"http:\/\/host\/a\/b","whole":2,"yes":true})");
    EXPECT_EQ(write(Value::array({"a/b"}), NSJSONSerialization::NSJSONWritingWithoutEscapingSlashes), R"(["a/b"])");
    // In the pretty layout an empty array still opens and closes on separate lines, with a blank
    // line between.
    EXPECT_EQ(write(Value::dictionary({{"b", 1}, {"a", Value::array({1, 2})}, {"e", Value::array({})}}),
                    NSJSONSerialization::NSJSONWritingPrettyPrinted | NSJSONSerialization::NSJSONWritingSortedKeys),
              "{\n  \"a\" : [\n    1,\n    2\n  ],\n  \"b\" : 1,\n  \"e\" : [\n\n  ]\n}");
}

TEST(NSJSONSerialization, RefusesValuesJSONCannotHold) {
    class Plain : public NSObject {};
    // The last two values are sound in themselves. They are refused only because they are not an
    // array or a dictionary and no option allows fragments.
    const Value invalid[] = {
        Value::array({NSDate(0)}),
        Value::array({Value::data("x", 1)}),
        Value::array({Value(std::make_shared<Plain>())}),
        Value::array({std::nan("")}),
        Value::dictionary({{"x", std::numeric_limits<double>::infinity()}}),
        Value::array({std::string("\xff")}),
        Value("fragment"),
        Value(3),
    };
    for (const Value& value : invalid) {
        NSError error;
        EXPECT_FALSE(NSJSONSerialization::dataWithJSONObject_options_error(value, 0, &error)) << value.description();
        EXPECT_EQ(error.domain, "NSCocoaErrorDomain");
        EXPECT_EQ(error.code, 3852);
        EXPECT_FALSE(NSJSONSerialization::isValidJSONObject(value));
    }
    EXPECT_EQ(write(Value("fragment"), NSJSONSerialization::NSJSONWritingFragmentsAllowed), "\"fragment\"");
    EXPECT_TRUE(NSJSONSerialization::isValidJSONObject(Value(3), true));
}

TEST(NSJSONSerialization, WrittenTextParsesBackToTheSameValue) {
    // Extremes that are easily lost on the way: the lowest int64, whose magnitude does not fit in
    // an int64, the smallest positive double, and a string that begins with a NUL.
    const Value original = Value::dictionary({
        {"movies", Value::array({Value::dictionary({{"id", 1}, {"title", "A/B \"C\" \u2603"}, {"score", 0.25},
                                                    {"flags", Value::array({true, false, Value()})}})})},
        {"big", std::numeric_limits<int64_t>::min()},
        {"tiny", 5e-324},
        {"control", std::string("\0\x1f", 2)},
    });
    for (unsigned options : {0u, unsigned{NSJSONSerialization::NSJSONWritingPrettyPrinted}}) {
        auto bytes = NSJSONSerialization::dataWithJSONObject_options_error(original, options);
        ASSERT_TRUE(bytes);
        auto back = NSJSONSerialization::JSONObjectWithData_options_error(*bytes);
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, original);
        // Checks the kind as well as the value: true must come back as a bool, not as the number
        // 1.
        EXPECT_TRUE((*back)["movies"].at(0)["flags"].at(0).isBool());
    }
}

TEST(NSJSONSerialization, DeepNestingWithinTheLimitParsesAndWritesBack) {
    // A depth of 1000 is accepted here, while the malformed cases expect 2000 to be refused, so
    // the limit lies between them.
    const std::string text = std::string(1000, '[') + "1" + std::string(1000, ']');
    auto value = parse(text);
    ASSERT_TRUE(value);
    const Value* inner = &*value;
    // After 999 steps from the outermost array, inner is the thousandth, the one that holds the 1.
    for (int i = 0; i < 999; ++i) inner = &inner->at(0);
    EXPECT_EQ(inner->at(0).integerValue(), 1);
    EXPECT_EQ(write(*value), text);
}
