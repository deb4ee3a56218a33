/*
 * Pins down what a Value answers when it is converted, compared, hashed or copied. Text is
 * converted by reading a leading number, and numbers compare by amount whatever their
 * representation. Copies behave as independent values even when a write goes into a nested
 * container. Objects take part in comparison through their own isEqual, for which a small NSObject
 * subclass stands in.
 */
#include <gtest/gtest.h>

#include <limits>

#include "Foundation/NSObject.h"
#include "Foundation/Value.h"

TEST(Value, StringConversionsReadLikeFoundation) {
    struct Case {
        const char* text;
        int64_t integer;
        double real;
        bool boolean;
    };
    // The three conversions read the text separately. For "-.5e1x" the double takes the exponent
    // and stops at the x, giving -5, while the integer stops at the point and gives 0, and the
    // boolean is false although the double is not zero. Integers out of range clamp to the int64_t
    // limits; "1e400" gives 1 as an integer, but overflows to infinity as a double.
    const Case cases[] = {
        {"42", 42, 42, true},
        {"  -17abc", -17, -17, true},
        {"+8", 8, 8, true},
        {"3.75", 3, 3.75, true},
        {"-.5e1x", 0, -5, false},
        {"abc", 0, 0, false},
        {"", 0, 0, false},
        {"YES", 0, 0, true},
        {"true", 0, 0, true},
        {"no", 0, 0, false},
        {"0007", 7, 7, true},
        {"000", 0, 0, false},
        {"99999999999999999999", std::numeric_limits<int64_t>::max(), 1e20, true},
        {"-99999999999999999999", std::numeric_limits<int64_t>::min(), -1e20, true},
        {"1e400", 1, std::numeric_limits<double>::infinity(), true},
    };
    for (const auto& c : cases) {
        Value v(c.text);
        EXPECT_EQ(v.integerValue(), c.integer) << c.text;
        EXPECT_DOUBLE_EQ(v.doubleValue(), c.real) << c.text;
        EXPECT_EQ(v.boolValue(), c.boolean) << c.text;
    }
}

TEST(Value, NumbersCompareAcrossRepresentationsAndBoolsStayDistinctInType) {
    EXPECT_EQ(Value(1), Value(1.0));
    EXPECT_EQ(Value(true), Value(1));
    // Values that compare equal must hash alike, or an unordered container would miss 1 when asked
    // for 1.0.
    EXPECT_EQ(Value(1).hash(), Value(1.0).hash());
    EXPECT_NE(Value(1), Value(1.5));
    EXPECT_NE(Value("1"), Value(1));
    EXPECT_TRUE(Value(true).isBool());
    EXPECT_TRUE(Value(true).isNumber());
    EXPECT_FALSE(Value(1).isBool());
    EXPECT_EQ(Value(2.0).stringValue(), "2");
    EXPECT_EQ(Value(0.1).stringValue(), "0.1");
    EXPECT_EQ(Value(true).stringValue(), "1");
    EXPECT_EQ(Value(NSDate(0)).stringValue(), "2001-01-01 00:00:00 +0000");
    // One second before 1970 must fall on the previous day, so the division into days has to round
    // down and not towards zero.
    EXPECT_EQ(Value(NSDate::dateWithTimeIntervalSince1970(-1)).stringValue(), "1969-12-31 23:59:59 +0000");
}

TEST(Value, MissingElementsReadAsNullAndWritesDoNotLeakIntoCopies) {
    Value feed = Value::dictionary({{"items", Value::array({1, "two"})}, {"title", "Feed"}});
    EXPECT_TRUE(feed["missing"]["deeper"].isNull());
    EXPECT_TRUE(feed["items"].at(5).isNull());
    EXPECT_TRUE(feed["title"].at(0).isNull());
    EXPECT_EQ(feed["items"].count(), 2u);

    Value copy = feed;
    // The write goes two levels deep: both the dictionary and the array inside it must become the
    // copy's own, or feed would count three items as well.
    copy.mutableDictionary()["items"].append(3);
    copy.set("title", "Changed");
    EXPECT_EQ(feed["items"].count(), 2u);
    EXPECT_EQ(*feed["title"].asString(), "Feed");
    EXPECT_EQ(copy["items"].count(), 3u);
    EXPECT_NE(feed, copy);
}

TEST(ValueDictionary, UnsortedBuildKeepsTheLastOfEqualKeys) {
    ValueDictionary d;
    d.appendUnsorted("b", 1);
    d.appendUnsorted("a", 2);
    d.appendUnsorted("b", 3);
    // Sorts the entries and settles duplicates: b=1, a=2, b=3 becomes a=2, b=3.
    d.finishUnsorted();
    ASSERT_EQ(d.size(), 2u);
    EXPECT_EQ(d.begin()->first, "a");
    EXPECT_EQ(d.get("b")->integerValue(), 3);
    EXPECT_TRUE(d.erase("a"));
    EXPECT_FALSE(d.contains("a"));
}

namespace {
class Tagged : public NSObject {
public:
    explicit Tagged(std::string tag) : tag_(std::move(tag)) {}
    bool isEqual(const Value& other) const override {
        // Equal to another Tagged with the same tag, or to a plain string with that text.
        if (auto t = other.asObject<Tagged>()) return t->tag_ == tag_;
        return other.isString() && *other.asString() == tag_;
    }
    size_t hash() const override { return std::hash<std::string>()(tag_); }

private:
    std::string tag_;
};
}  // namespace

TEST(Value, ObjectsCompareThroughIsEqual) {
    Value a(std::make_shared<Tagged>("x"));
    Value b(std::make_shared<Tagged>("x"));
    EXPECT_EQ(a, b);
    EXPECT_EQ(a, Value("x"));
    // With the string on the left, the comparison must still reach the object's isEqual.
    EXPECT_EQ(Value("x"), a);
    EXPECT_TRUE(Value(std::shared_ptr<Tagged>()).isNull());
    EXPECT_NE(a.asObject<Tagged>(), nullptr);
}

TEST(Value, UnsignedIntegersAboveTheSignedRangeKeepTheirValue) {
    const uint64_t largest = std::numeric_limits<uint64_t>::max();
    const Value big(largest);
    EXPECT_TRUE(big.isInteger());
    EXPECT_TRUE(big.isUnsigned());
    EXPECT_EQ(big.unsignedValue(), largest);
    EXPECT_EQ(big.stringValue(), "18446744073709551615");
    EXPECT_EQ(big.integerValue(), -1);  // the platform's narrowing, for callers that ask for a signed value
    EXPECT_DOUBLE_EQ(big.doubleValue(), 18446744073709551615.0);
    EXPECT_TRUE(big.boolValue());
    // Both give -1 as integerValue, yet they are different numbers, so equality can't rest on the
    // signed reading alone.
    EXPECT_FALSE(big == Value(-1));
    EXPECT_EQ(big, Value(largest));
    EXPECT_EQ(big.hash(), Value(largest).hash());
    // This is 45 above the largest int64_t, so a signed reading would print a negative number.
    EXPECT_EQ(Value(uint64_t{9223372036854775852u}).description(), "9223372036854775852");

    // Values that fit the signed range are plain integers, equal to the same number written signed.
    const Value small(uint64_t{42});
    EXPECT_FALSE(small.isUnsigned());
    EXPECT_EQ(small, Value(42));
    EXPECT_EQ(small.hash(), Value(42).hash());
    // The conversion wraps modulo 2^64, giving 18446744073709551611.
    EXPECT_EQ(Value(-5).unsignedValue(), static_cast<uint64_t>(-5));
}
