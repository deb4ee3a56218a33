/*
 * Covers reading and writing C++ object state by string key. Registration binds each key to a
 * getter and an optional setter, or to a member for instance variables, and lookups go from the
 * object's class up through its superclasses. Key paths apply such lookups one component at a
 * time, through objects, dictionaries and arrays. Failed lookups either raise NSException or, in
 * the IfPresent forms, give an empty optional.
 */
#include <gtest/gtest.h>

#include "Foundation/NSException.h"
#include "Foundation/NSObject.h"
#include "ObjC/KeyValueCoding.h"
#include "ObjC/ObjCClass.h"

namespace {

enum class Rating { G = 1, PG = 2 };

class KVCMovie : public NSObject {
public:
    const std::string& title() const { return title_; }
    void setTitle(std::string t) { title_ = std::move(t); }
    int64_t runtime() const { return runtime_; }
    void setRuntime(int64_t minutes) { runtime_ = minutes; }
    Rating rating() const { return rating_; }
    std::shared_ptr<KVCMovie> sequel() const { return sequel_; }
    void setSequel(std::shared_ptr<KVCMovie> s) { sequel_ = std::move(s); }
    std::vector<std::string> genres() const { return {"Drama", "Comedy"}; }
    Value info;

private:
    std::string title_;
    int64_t runtime_ = 0;
    Rating rating_ = Rating::PG;
    std::shared_ptr<KVCMovie> sequel_;
};

// A subclass inherits the properties and overrides the undefined-key hook.
class KVCLenientMovie : public KVCMovie {
public:
    // Replaces the default that raises, so an unknown key yields an ordinary value: "director"
    // gives "missing:director".
    Value valueForUndefinedKey(std::string_view key) const override { return "missing:" + std::string(key); }
};

}  // namespace

// A property given only a getter, such as "rating" or "genres", is read-only. "info" is a plain
// member with no accessors, so lambdas supply both.
OBJC_REGISTER_CLASS(KVCMovie, NSObject)
    .property("title", &KVCMovie::title, &KVCMovie::setTitle)
    .property("runtime", &KVCMovie::runtime, &KVCMovie::setRuntime)
    .property("rating", &KVCMovie::rating)
    .property("sequel", &KVCMovie::sequel, &KVCMovie::setSequel)
    .property("genres", &KVCMovie::genres)
    .property("info", [](const KVCMovie& m) { return m.info; }, [](KVCMovie& m, const Value& v) { m.info = v; });
// Adds no properties of its own; "title" is found through KVCMovie.
OBJC_REGISTER_CLASS(KVCLenientMovie, KVCMovie);

TEST(KeyValueCoding, ReadsAndWritesRegisteredProperties) {
    auto movie = std::make_shared<KVCMovie>();
    movie->setValue_forKey("Heat", "title");
    movie->setValue_forKey("170", "runtime");  // converted as Foundation converts strings to numbers
    EXPECT_EQ(movie->title(), "Heat");
    EXPECT_EQ(movie->runtime(), 170);
    EXPECT_EQ(movie->valueForKey("title"), Value("Heat"));
    EXPECT_EQ(movie->valueForKey("runtime"), Value(170));
    // The enum is read as its underlying number, here the default PG, which is 2.
    EXPECT_EQ(movie->valueForKey("rating"), Value(2));
    EXPECT_EQ(movie->valueForKey("genres"), Value::array({"Drama", "Comedy"}));
    // A null shared_ptr reads as a null Value, not as an unknown key.
    EXPECT_TRUE(movie->valueForKey("sequel").isNull());
    // Names are listed in registration order, so reordering the chain above changes this result.
    EXPECT_EQ(OBJC_CLASS(KVCMovie)->propertyNames().front(), "title");
}

TEST(KeyValueCoding, UnknownAndReadOnlyKeysRaiseUnlessOverridden) {
    auto movie = std::make_shared<KVCMovie>();
    // Caught by hand because the name and reason are inspected too, which EXPECT_THROW does not
    // allow.
    try {
        movie->valueForKey("director");
        FAIL() << "expected an exception";
    } catch (const NSException& e) {
        EXPECT_EQ(e.name(), "NSUnknownKeyException");
        EXPECT_NE(e.reason().find("KVCMovie"), std::string::npos);
        EXPECT_NE(e.reason().find("the key director."), std::string::npos);
    }
    EXPECT_THROW(movie->setValue_forKey(1, "director"), NSException);
    EXPECT_THROW(movie->setValue_forKey(1, "rating"), NSException);  // no setter
    // An absent key gives nullopt, while the title below is present but empty, so the two cases
    // stay distinct.
    EXPECT_EQ(movie->valueForKeyIfPresent("director"), std::nullopt);
    EXPECT_EQ(movie->valueForKeyIfPresent("title"), Value(""));

    auto lenient = std::make_shared<KVCLenientMovie>();
    lenient->setValue_forKey("Ran", "title");
    EXPECT_EQ(lenient->valueForKey("title"), Value("Ran"));
    EXPECT_EQ(lenient->valueForKey("director"), Value("missing:director"));
}

TEST(KeyValueCoding, KeyPathsCrossObjectsDictionariesAndArrays) {
    auto first = std::make_shared<KVCMovie>();
    auto second = std::make_shared<KVCMovie>();
    auto third = std::make_shared<KVCMovie>();
    first->setTitle("One");
    second->setTitle("Two");
    third->setTitle("Three");
    first->setSequel(second);
    // Holds nested dictionaries, an array of dictionaries and an array of objects, so one root
    // value serves the path checks below.
    first->info = Value::dictionary({{"studio", Value::dictionary({{"name", "Acme"}})},
                                     {"cast", Value::array({Value::dictionary({{"name", "A"}}),
                                                            Value::dictionary({{"name", "B"}})})},
                                     {"related", Value::array({Value(second), Value(third)})}});

    EXPECT_EQ(first->valueForKeyPath("sequel.title"), Value("Two"));
    EXPECT_TRUE(first->valueForKeyPath("sequel.sequel.title").isNull());  // through nil
    EXPECT_EQ(first->valueForKeyPath("info.studio.name"), Value("Acme"));
    // A missing dictionary key reads as null, whereas a missing property on an object raises.
    EXPECT_TRUE(first->valueForKeyPath("info.studio.founded").isNull());
    // A key applied to an array is applied to each element and the results are collected in order:
    // the two names become {"A", "B"}.
    EXPECT_EQ(first->valueForKeyPath("info.cast.name"), Value::array({"A", "B"}));
    EXPECT_EQ(first->valueForKeyPath("info.related.title"), Value::array({"Two", "Three"}));
    // "@count" is answered by the array itself, which has two elements, and is not passed on to
    // them.
    EXPECT_EQ(first->valueForKeyPath("info.cast.@count"), Value(2));
    EXPECT_THROW(first->valueForKeyPath("title.length"), NSException);  // strings have no keys
    EXPECT_EQ(first->valueForKeyPathIfPresent("sequel.director"), std::nullopt);

    // The path is followed up to its last component, then the setter runs on the object reached,
    // so second changes and first does not.
    first->setValue_forKeyPath("Deux", "sequel.title");
    EXPECT_EQ(second->title(), "Deux");

    Value untyped = Value::dictionary({{"a", Value::dictionary({{"b", 7}})}});
    EXPECT_EQ(objc::valueForKeyPath(untyped, "a.b"), Value(7));
    // A number has no keys, so the lookup fails, and this form reports that without raising.
    EXPECT_EQ(objc::valueForKeyPathIfPresent(Value(3), "a"), std::nullopt);
}

namespace {
class IvarClock : public NSObject {
public:
    double timeInterval_ = 2.5;
    std::string label_ = "clock";
};
class IvarAlarm : public IvarClock {};
}  // namespace

// Lookups use the registered strings, so "_label" works although the C++ member is label_.
OBJC_REGISTER_CLASS(IvarClock, NSObject).ivar("_timeInterval", &IvarClock::timeInterval_).ivar("_label", &IvarClock::label_);
OBJC_REGISTER_CLASS(IvarAlarm, IvarClock);

TEST(InstanceVariables, ReadByNameAlongTheChainWithTheirType) {
    IvarAlarm alarm;
    // The variable is declared on IvarClock and asked of an IvarAlarm, so the search has to climb
    // one class. The result points into the object, so writing through it changes the member.
    double* interval = objc::ivar<double>(&alarm, "_timeInterval");
    ASSERT_NE(interval, nullptr);
    EXPECT_EQ(*interval, 2.5);
    *interval = 4;
    EXPECT_EQ(alarm.timeInterval_, 4);
    EXPECT_EQ(objc::ivarAddress(&alarm, "_label"), &alarm.label_);
    // The requested type must match the registered one; a double is not converted to int, and null
    // comes back.
    EXPECT_EQ(objc::ivar<int>(&alarm, "_timeInterval"), nullptr);  // another type
    EXPECT_EQ(objc::ivarAddress(&alarm, "_missing"), nullptr);
    EXPECT_EQ(objc::ivarAddress(nullptr, "_label"), nullptr);
}
