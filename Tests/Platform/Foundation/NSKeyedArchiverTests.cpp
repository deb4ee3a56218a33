/*
 * Archives Value trees and objects that encode themselves, then inspects the result as a property
 * list or decodes it again. Poster and Movie write their fields under keys, and registerClasses
 * installs the factories that read the same keys back, found by the class name in the archive.
 * Those factories are static state of the unarchiver shared by the tests, so a test that needs
 * them registers them first, and one that changes them restores or removes its entry. XML archives
 * written by hand cover layouts from elsewhere and broken references. In every archive a reference
 * is an index into $objects, whose entry 0 is the string "$null".
 */
#include <gtest/gtest.h>

#include <string>

#include "Foundation/NSKeyedArchiver.h"
#include "Foundation/NSKeyedUnarchiver.h"
#include "Foundation/NSObject.h"
#include "Foundation/NSPropertyListSerialization.h"

namespace {

// The smallest object that can be archived: one string under one key. The archive knows it as
// "TestPoster", whatever the C++ type is called, so the factory has to be registered under exactly
// that name.
class Poster : public NSObject, public NSCoding {
public:
    std::string url;

    void encodeWithCoder(NSCoder& coder) const override { coder.encodeObject_forKey(url, "url"); }
    std::string classNameForCoder() const override { return "TestPoster"; }
};

// Uses a different coder call for each kind of field. The keys written here and those read by the
// factory in registerClasses must agree, so a new field needs a line in both places.
class Movie : public NSObject, public NSCoding {
public:
    std::string uid;
    int32_t rating = 0;
    double score = 0;
    bool exclusive = false;
    Value genres;
    std::shared_ptr<Poster> poster;
    std::shared_ptr<Poster> thumbnail;
    // Filled only by decoding. Encoding writes three fixed bytes and does not look at this field,
    // so a movie that was never decoded has it empty.
    std::optional<Value::Data> bytes;
    std::shared_ptr<NSObject> extra;  // encoded when set: lets a test build a cycle

    void encodeWithCoder(NSCoder& coder) const override {
        coder.encodeObject_forKey(uid, "uid");
        coder.encodeInt32_forKey(rating, "rating");
        coder.encodeDouble_forKey(score, "score");
        coder.encodeBool_forKey(exclusive, "exclusive");
        coder.encodeObject_forKey(genres, "genres");
        coder.encodeObject_forKey(poster, "poster");
        coder.encodeObject_forKey(thumbnail, "thumbnail");
        // A leading "$" marks the archive's own keys, such as $class. The archiver therefore
        // stores this one as "$$bytes", while the decoder still asks for it by the name given
        // here.
        coder.encodeBytes_length_forKey("\x01\x02\x03", 3, "$bytes");
        if (extra) coder.encodeObject_forKey(extra, "extra");
    }
    std::string classNameForCoder() const override { return "TestMovie"; }
    // The names run from the class itself up to its root and are stored as $classes. They are
    // plain names: TestDataObject has no C++ type in these tests.
    std::vector<std::string> classHierarchyForCoder() const override { return {"TestMovie", "TestDataObject", "NSObject"}; }
};

// An NSObject without NSCoding, so the archiver has no method to call for its contents.
class NotCoding : public NSObject {};

// Registering a name again replaces its factory. Tests can therefore call this at their start, and
// also at their end to undo a factory of their own.
void registerClasses() {
    NSKeyedUnarchiver::setClass_forClassName(
        [](NSCoder& coder) {
            // While a factory runs, the coder answers for the entry of the object being built, so
            // "url" here means this poster's key and not one at the top level.
            auto poster = std::make_shared<Poster>();
            poster->url = coder.decodeObjectForKey("url").stringValue();
            return poster;
        },
        "TestPoster");
    NSKeyedUnarchiver::setClass_forClassName(
        [](NSCoder& coder) {
            auto movie = std::make_shared<Movie>();
            movie->uid = coder.decodeObjectForKey("uid").stringValue();
            movie->rating = coder.decodeInt32ForKey("rating");
            movie->score = coder.decodeDoubleForKey("score");
            movie->exclusive = coder.decodeBoolForKey("exclusive");
            movie->genres = coder.decodeObjectForKey("genres");
            // The reference is followed and the result handed back as a Poster pointer. When
            // poster and thumbnail refer to the same entry, both calls give the same instance.
            movie->poster = coder.decodeObjectOfClass_forKey<Poster>("poster");
            movie->thumbnail = coder.decodeObjectOfClass_forKey<Poster>("thumbnail");
            movie->bytes = coder.decodeBytesForKey("$bytes");
            // The value is decoded but not kept, so a decoded movie has an empty extra even when
            // one was archived.
            coder.decodeObjectForKey("extra");
            return movie;
        },
        "TestMovie");
}

// Each call builds a new movie with its own poster, so two results have equal contents but share
// no objects. "Drama" appears twice in genres to give the archiver a repeated string.
std::shared_ptr<Movie> makeMovie() {
    auto movie = std::make_shared<Movie>();
    movie->uid = "12345";
    movie->rating = 3;
    movie->score = 7.25;
    movie->exclusive = true;
    movie->genres = Value::array({"Drama", "Comedy", "Drama"});
    movie->poster = std::make_shared<Poster>();
    movie->poster->url = "http://host/p.jpg";
    movie->thumbnail = movie->poster;  // shared: written once, read back as one instance
    return movie;
}

Value plistOf(const Value::Data& archive) {
    // The optional is dereferenced without a check, so this is for archives already known to parse
    // as a property list.
    return *NSPropertyListSerialization::propertyListWithData_options_format_error(archive);
}

Value::Data bytesOf(std::string_view s) { return Value::Data(s.begin(), s.end()); }

// An archive written by hand in the platform's layout, with one object entry to vary.
std::string archiveXML(const std::string& top, const std::string& objects) {
    // The first argument goes inside the $top dictionary as key and value pairs. The second
    // follows "$null" in the object list, so its first element has index 1, the next 2, and so on.
    // Hand-written references have to be counted that way.
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>$archiver</key><string>NSKeyedArchiver</string>
<key>$version</key><integer>100000</integer>
<key>$top</key><dict>)" +
           top + R"(</dict>
<key>$objects</key><array><string>$null</string>)" +
           objects + R"(</array>
</dict></plist>)";
}

// The XML form of a reference is a dictionary whose one key is CF$UID. The number is not checked,
// which lets tests write references such as 99 or -1 that point at no entry.
std::string uid(int n) { return "<dict><key>CF$UID</key><integer>" + std::to_string(n) + "</integer></dict>"; }

}  // namespace

TEST(NSKeyedArchiver, WritesThePlatformsArchiveLayout) {
    // The list under "tags" holds two equal strings and two nulls so that the sharing of entries
    // can be seen below.
    const Value root = Value::dictionary({{"title", "Heat"}, {"year", 1995}, {"tags", Value::array({"a", "a", Value(), Value()})},
                                          {"when", NSDate(10.5)}, {"blob", Value::data("xy", 2)}});
    const Value archive = plistOf(NSKeyedArchiver::archivedDataWithRootObject(root));
    EXPECT_EQ(*archive["$archiver"].asString(), "NSKeyedArchiver");
    EXPECT_EQ(archive["$version"].integerValue(), 100000);
    const Value& objects = archive["$objects"];
    EXPECT_EQ(*objects.at(0).asString(), "$null");
    // Reading goes by reference: $top gives the root's index, the entry at that index gives the
    // index of its class, and the class is an ordinary entry in the same list.
    const int64_t rootUID = archive["$top"]["root"]["CF$UID"].integerValue();
    const Value& dictionary = objects.at(rootUID);
    const Value& dictionaryClass = objects.at(dictionary["$class"]["CF$UID"].integerValue());
    EXPECT_EQ(*dictionaryClass["$classname"].asString(), "NSDictionary");
    EXPECT_EQ(dictionaryClass["$classes"], Value::array({"NSDictionary", "NSObject"}));
    ASSERT_EQ(dictionary["NS.keys"].count(), 5u);
    ASSERT_EQ(dictionary["NS.objects"].count(), 5u);

    // NS.keys and NS.objects run in parallel: the reference at position i in one belongs to
    // position i in the other. Searching by key keeps the checks independent of the order in which
    // the archiver writes the pairs.
    auto objectFor = [&](const std::string& key) -> const Value& {
        for (size_t i = 0; i < 5; ++i) {
            if (*objects.at(dictionary["NS.keys"].at(i)["CF$UID"].integerValue()).asString() == key) {
                return objects.at(dictionary["NS.objects"].at(i)["CF$UID"].integerValue());
            }
        }
        return Value::null();
    };
    EXPECT_EQ(*objectFor("title").asString(), "Heat");  // strings, numbers and data are stored as themselves
    EXPECT_EQ(objectFor("year").integerValue(), 1995);
    EXPECT_TRUE(objectFor("blob").isData());
    // A date is not stored as itself. It gets an entry of its own with the seconds in NS.time,
    // unlike the strings, numbers and data above.
    EXPECT_DOUBLE_EQ(objectFor("when")["NS.time"].doubleValue(), 10.5);
    const Value& tags = objectFor("tags");
    EXPECT_EQ(tags["NS.objects"].at(0), tags["NS.objects"].at(1));  // equal strings share one entry
    EXPECT_EQ(tags["NS.objects"].at(2), tags["NS.objects"].at(3));  // null elements are one shared NSNull
    // A null inside a list is an object with a class, not reference 0. Entry 0 is a bare string
    // and would have no $class to follow.
    const Value& null = objects.at(tags["NS.objects"].at(2)["CF$UID"].integerValue());
    EXPECT_EQ(*objects.at(null["$class"]["CF$UID"].integerValue())["$classname"].asString(), "NSNull");
}

TEST(NSKeyedArchiver, ValuesRoundTripInBothFormats) {
    // Besides plain values this holds a negative date, the distant future, data that begins with a
    // zero byte, empty collections, and a dictionary key that starts with "$". Such a key is data
    // and must come back unchanged.
    const Value root = Value::dictionary({
        {"text", "caf\u00e9"},
        {"int", -12},
        {"real", 2.5},
        {"flag", false},
        {"when", NSDate(-1000.25)},
        {"far", NSDate::distantFuture()},
        {"bytes", Value::data("\0\1", 2)},
        {"list", Value::array({1, Value(), Value::array({}), Value::dictionary({})})},
        {"$dollar", "kept"},
    });
    for (NSPropertyListFormat format : {NSPropertyListXMLFormat_v1_0, NSPropertyListBinaryFormat_v1_0}) {
        NSError error;
        const Value::Data archive = NSKeyedArchiver::archivedDataWithRootObject(root, &error, format);
        // Failure shows as empty data, with the reason left in the error.
        ASSERT_FALSE(archive.empty()) << error.localizedDescription();
        const Value back = NSKeyedUnarchiver::unarchiveObjectWithData(archive, &error);
        EXPECT_EQ(back, root) << back.description();
        // Checks the kind as well: false must not come back as the number 0.
        EXPECT_TRUE(back["flag"].isBool());
    }
}

TEST(NSKeyedArchiver, CodingObjectsRoundTripAndSharedObjectsStayShared) {
    registerClasses();
    auto movie = makeMovie();
    // The same pointer stands twice in the list, so the archive should hold one movie entry and
    // two references to it.
    const Value root = Value::array({movie, movie, "after"});
    NSError error;
    const Value::Data archive = NSKeyedArchiver::archivedDataWithRootObject(root, &error);
    ASSERT_FALSE(archive.empty()) << error.localizedDescription();

    const Value plist = plistOf(archive);
    const Value& list = plist["$objects"].at(plist["$top"]["root"]["CF$UID"].integerValue());
    // Compares the references themselves. Equal indexes mean that both positions lead to one
    // entry, not to two equal copies.
    EXPECT_EQ(list["NS.objects"].at(0), list["NS.objects"].at(1));
    const Value& movieEntry = plist["$objects"].at(list["NS.objects"].at(0)["CF$UID"].integerValue());
    EXPECT_EQ(movieEntry["rating"].integerValue(), 3);  // scalars sit inline in the object's entry
    EXPECT_TRUE(movieEntry["$$bytes"].isData());        // a "$" key gets one more "$"
    const Value& movieClass = plist["$objects"].at(movieEntry["$class"]["CF$UID"].integerValue());
    EXPECT_EQ(movieClass["$classes"], Value::array({"TestMovie", "TestDataObject", "NSObject"}));

    const Value back = NSKeyedUnarchiver::unarchiveObjectWithData(archive, &error);
    // A failed decode gives null, so the count is asserted before any element is used, and the
    // message then carries the decoding error.
    ASSERT_EQ(back.count(), 3u) << error.localizedDescription();
    auto first = back.at(0).asObject<Movie>();
    ASSERT_TRUE(first);
    // This compares pointers, not contents: both positions have to hold the very same decoded
    // object. The poster and thumbnail below are compared in the same way.
    EXPECT_EQ(first, back.at(1).asObject<Movie>());
    EXPECT_EQ(first->uid, "12345");
    EXPECT_EQ(first->rating, 3);
    EXPECT_DOUBLE_EQ(first->score, 7.25);
    EXPECT_TRUE(first->exclusive);
    EXPECT_EQ(first->genres, movie->genres);
    ASSERT_TRUE(first->poster);
    EXPECT_EQ(first->poster->url, "http://host/p.jpg");
    EXPECT_EQ(first->poster, first->thumbnail);
    EXPECT_EQ(first->bytes, (Value::Data{1, 2, 3}));
    EXPECT_EQ(*back.at(2).asString(), "after");
}

TEST(NSKeyedArchiver, TopLevelKeysAndMissingValues) {
    NSKeyedArchiver archiver;
    archiver.setOutputFormat(NSPropertyListXMLFormat_v1_0);
    archiver.encodeObject_forKey(Value::dictionary({{"42", Value::array({1})}}), "NotificationData");
    archiver.encodeBool_forKey(true, "Flag");
    // Closes the archive. The error and the encoded bytes are read only after this call, once
    // everything has been encoded.
    archiver.finishEncoding();
    ASSERT_FALSE(archiver.error());
    const std::string xml(archiver.encodedData().begin(), archiver.encodedData().end());
    EXPECT_NE(xml.find("<!DOCTYPE plist"), std::string::npos);
    // In XML a reference is spelled out as a dictionary, so its key can be found as text.
    EXPECT_NE(xml.find("<key>CF$UID</key>"), std::string::npos);

    auto unarchiver = NSKeyedUnarchiver::initForReadingWithData(archiver.encodedData());
    ASSERT_TRUE(unarchiver);
    EXPECT_EQ(unarchiver->decodeObjectForKey("NotificationData")["42"].at(0).integerValue(), 1);
    EXPECT_TRUE(unarchiver->containsValueForKey("Flag"));
    EXPECT_TRUE(unarchiver->decodeBoolForKey("Flag"));
    // A missing key is not an error. The decode calls give false, 0, null or an empty optional,
    // and containsValueForKey is what tells a stored false from an absent one.
    EXPECT_FALSE(unarchiver->containsValueForKey("Missing"));
    EXPECT_FALSE(unarchiver->decodeBoolForKey("Missing"));
    EXPECT_EQ(unarchiver->decodeInt64ForKey("Missing"), 0);
    EXPECT_TRUE(unarchiver->decodeObjectForKey("Missing").isNull());
    EXPECT_FALSE(unarchiver->decodeBytesForKey("Missing"));
    unarchiver->finishDecoding();
    EXPECT_FALSE(unarchiver->error());
}

// The binary archive is written straight from the archiver's entries, never as a property list
// first: it must hold exactly the bytes the property-list writer makes of the same archive, whatever
// the graph (shared and repeated objects, classes met inside other objects, null elements, dates,
// keys given twice, "$" keys, texts that are not ASCII, top-level keys of every kind).
TEST(NSKeyedArchiver, TheBinaryArchiveIsThePropertyListWritersBytes) {
    // Both formats get the same graph through the same calls. The binary bytes are then compared
    // with those the property-list writer makes from the XML archive.
    registerClasses();
    auto movie = makeMovie();
    // A second movie with equal strings but separate objects: its strings can share entries with
    // those of the first, while its poster is a different object.
    auto other = makeMovie();
    other->uid = "caf\u00e9 \u2603";
    other->genres = Value::array({NSDate(-3.5), Value(), Value::dictionary({{"k", Value()}, {"$x", movie}})});
    // With this, movie is reached from the list, from inside other's genres and from other's
    // extra. Nothing leads from movie back to other, so the graph is shared but has no cycle.
    other->extra = movie;
    const Value shared = Value::array({"s", 1});
    const Value bytes = Value::data("\0\xff", 2);
    // A mixed graph with repeats, nulls and dates inside a dictionary, an empty list, and a root
    // that is no collection at all.
    const Value roots[] = {
        Value::array({movie, other, movie, shared, shared, bytes, bytes, Value(), "12345", 3.5, true, int64_t{-7}}),
        Value::dictionary({{"when", NSDate(1.25)}, {"list", Value::array({Value(), NSDate(2.5)})}, {"n", Value()}}),
        Value::array({}),
        Value("alone"),
    };
    for (const Value& root : roots) {
        NSKeyedArchiver binary, xml;
        xml.setOutputFormat(NSPropertyListXMLFormat_v1_0);
        // One loop makes the calls for both archivers, so they see the same keys and values in the
        // same order and differ only in output format.
        for (NSKeyedArchiver* archiver : {&binary, &xml}) {
            archiver->encodeObject_forKey(root, "root");
            archiver->encodeInt64_forKey(1, "count");
            archiver->encodeInt64_forKey(2, "count");  // the later value stands
            archiver->encodeBool_forKey(true, "$flag");
            archiver->encodeDouble_forKey(0.5, "ratio");
            archiver->encodeBytes_length_forKey("ab", 2, "raw");
            archiver->encodeObject_forKey(movie, "again");
            archiver->finishEncoding();
            ASSERT_FALSE(archiver->error()) << archiver->error()->localizedDescription();
        }
        // The XML archive is read into a property list and written again as binary. The option has
        // the CF$UID dictionaries written as archive references; as ordinary dictionaries they
        // would give other bytes than the archiver's.
        const auto expected = NSPropertyListSerialization::dataWithPropertyList_format_options_error(
            plistOf(xml.encodedData()), NSPropertyListBinaryFormat_v1_0,
            NSPropertyListSerialization::NSPropertyListWriteKeyedArchiveUIDs);
        ASSERT_TRUE(expected);
        EXPECT_EQ(binary.encodedData(), *expected) << root.description();
        auto unarchiver = NSKeyedUnarchiver::initForReadingWithData(binary.encodedData());
        ASSERT_TRUE(unarchiver);
        // The key was encoded twice, first with 1 and then with 2, and decoding finds the later
        // value.
        EXPECT_EQ(unarchiver->decodeInt64ForKey("count"), 2);
        EXPECT_TRUE(unarchiver->decodeBoolForKey("$flag"));
    }
    other->extra = nullptr;

    // A text a property list cannot hold fails the archive as the property-list writer says.
    for (const Value& root : {Value(std::string("a\0b", 3)), Value::array({std::string("\xff")})}) {
        // The first text contains a NUL and the second a byte that is not valid UTF-8. The code
        // expected is the property-list writer's own, passed on by the archiver.
        NSError error;
        EXPECT_TRUE(NSKeyedArchiver::archivedDataWithRootObject(root, &error).empty());
        EXPECT_EQ(error.code, NSPropertyListSerialization::kWriteInvalidError);
    }
}

TEST(NSKeyedArchiver, ObjectsThatCannotBeArchivedAreErrors) {
    registerClasses();
    auto cyclic = makeMovie();
    // The movie now holds a shared pointer to itself. The archiver meets it again while still
    // encoding it and has to stop with an error. The cycle also keeps the movie alive until extra
    // is reset at the end.
    cyclic->extra = cyclic;
    auto holder = makeMovie();
    // The object that cannot be encoded sits two levels down, in a movie inside a list. It still
    // fails the whole archive and is not left out or replaced with null.
    holder->extra = std::make_shared<NotCoding>();
    for (const Value& root : {Value(cyclic), Value::array({holder})}) {
        NSError error;
        EXPECT_TRUE(NSKeyedArchiver::archivedDataWithRootObject(root, &error).empty());
        EXPECT_EQ(error.domain, "NSCocoaErrorDomain");
    }
    cyclic->extra = nullptr;  // let it go
}

TEST(NSKeyedUnarchiver, ReadsAHandWrittenPlatformArchive) {
    // Counted from 1, the entries are the root dictionary, the keys "name" and "items", the
    // mutable string and its class, the list, true, the date, and then the classes of dictionary,
    // list and date at 9, 10 and 11. The list refers to 7, 0 and 8, so its middle element is the
    // "$null" entry.
    const std::string xml = archiveXML(
        "<key>root</key>" + uid(1),
        "<dict><key>NS.keys</key><array>" + uid(2) + uid(3) + "</array><key>NS.objects</key><array>" + uid(4) +
            uid(6) + "</array><key>$class</key>" + uid(9) + "</dict>" +
            "<string>name</string><string>items</string>" +
            "<dict><key>NS.string</key><string>mutable</string><key>$class</key>" + uid(5) + "</dict>" +
            "<dict><key>$classname</key><string>NSMutableString</string><key>$classes</key><array>"
            "<string>NSMutableString</string><string>NSString</string><string>NSObject</string></array></dict>" +
            "<dict><key>NS.objects</key><array>" + uid(7) + uid(0) + uid(8) + "</array><key>$class</key>" + uid(10) +
            "</dict>" + "<true/>" + "<dict><key>NS.time</key><real>5.5</real><key>$class</key>" + uid(11) + "</dict>" +
            "<dict><key>$classname</key><string>NSMutableDictionary</string></dict>" +
            "<dict><key>$classname</key><string>NSMutableArray</string></dict>" +
            "<dict><key>$classname</key><string>NSDate</string></dict>");
    NSError error;
    const Value root = NSKeyedUnarchiver::unarchiveObjectWithData(bytesOf(xml), &error);
    // The mutable classes decode to ordinary Values, reference 0 becomes a null element, and the
    // last three classes do without a $classes list.
    EXPECT_EQ(root, Value::dictionary({{"name", "mutable"}, {"items", Value::array({true, Value(), NSDate(5.5)})}}))
        << root.description() << error.userInfo.description();
}

// Each case must end in null and an error with code 4864, whether the text, the layout, a
// reference, a class or a coded value is wrong.
TEST(NSKeyedUnarchiver, MalformedArchivesAreErrorsNeverCrashes) {
    registerClasses();
    // A valid class entry for the cases that break the list itself, so that the class is not the
    // reason for their failure.
    const std::string arrayClass = "<dict><key>$classname</key><string>NSArray</string></dict>";
    struct Case {
        const char* why;
        std::string xml;
    };
    // Most rows break one thing in an otherwise complete archive. In "array holding itself", entry
    // 1 lists reference 1, which would recurse without end if followed blindly. In "keys and
    // objects differ", there is one key and no object. The last row needs the registered
    // TestMovie, because its factory asks for rating as an integer and finds a string.
    const Case cases[] = {
        {"not a plist", "garbage"},
        {"wrong archiver", R"(<plist><dict><key>$archiver</key><string>Other</string></dict></plist>)"},
        {"no objects", R"(<plist><dict><key>$archiver</key><string>NSKeyedArchiver</string><key>$version</key>
                          <integer>100000</integer><key>$top</key><dict/><key>$objects</key><array/></dict></plist>)"},
        {"root out of range", archiveXML("<key>root</key>" + uid(99), "")},
        {"negative reference", archiveXML("<key>root</key>" + uid(-1), "")},
        {"root not a reference", archiveXML("<key>root</key><string>x</string>", "")},
        {"entry is an array", archiveXML("<key>root</key>" + uid(1), "<array/>")},
        {"no class", archiveXML("<key>root</key>" + uid(1), "<dict><key>NS.objects</key><array/></dict>")},
        {"class out of range", archiveXML("<key>root</key>" + uid(1), "<dict><key>$class</key>" + uid(50) + "</dict>")},
        {"class without name", archiveXML("<key>root</key>" + uid(1), "<dict><key>$class</key>" + uid(2) + "</dict><dict/>")},
        {"unknown class", archiveXML("<key>root</key>" + uid(1), "<dict><key>$class</key>" + uid(2) +
                                                                   "</dict><dict><key>$classname</key><string>Nope</string></dict>")},
        {"objects not a list", archiveXML("<key>root</key>" + uid(1), "<dict><key>NS.objects</key><string/><key>$class</key>" +
                                                                        uid(2) + "</dict>" + arrayClass)},
        {"array holding itself", archiveXML("<key>root</key>" + uid(1), "<dict><key>NS.objects</key><array>" + uid(1) +
                                                                          "</array><key>$class</key>" + uid(2) + "</dict>" + arrayClass)},
        {"keys and objects differ",
         archiveXML("<key>root</key>" + uid(1), "<dict><key>NS.keys</key><array>" + uid(2) + "</array><key>NS.objects</key><array/>"
                                                "<key>$class</key>" + uid(3) + "</dict><string>k</string>"
                                                "<dict><key>$classname</key><string>NSDictionary</string></dict>")},
        {"key not a string",
         archiveXML("<key>root</key>" + uid(1), "<dict><key>NS.keys</key><array>" + uid(2) + "</array><key>NS.objects</key><array>" +
                                                    uid(2) + "</array><key>$class</key>" + uid(3) + "</dict><integer>4</integer>"
                                                    "<dict><key>$classname</key><string>NSDictionary</string></dict>")},
        {"coded value of the wrong kind",
         archiveXML("<key>root</key>" + uid(1), "<dict><key>rating</key><string>high</string><key>$class</key>" + uid(2) +
                                                    "</dict><dict><key>$classname</key><string>TestMovie</string></dict>")},
    };
    for (const auto& c : cases) {
        NSError error;
        // The label is printed with each check, since the loop would otherwise not say which case
        // failed.
        EXPECT_TRUE(NSKeyedUnarchiver::unarchiveObjectWithData(bytesOf(c.xml), &error).isNull()) << c.why;
        EXPECT_EQ(error.domain, "NSCocoaErrorDomain") << c.why;
        EXPECT_EQ(error.code, 4864) << c.why;
    }
}

TEST(NSKeyedUnarchiver, AClassIsFoundThroughItsSuperclassChain) {
    registerClasses();
    // Registers a name that only this test uses. The "base:" prefix shows in the result which
    // factory ran.
    NSKeyedUnarchiver::setClass_forClassName(
        [](NSCoder& coder) {
            auto poster = std::make_shared<Poster>();
            poster->url = "base:" + coder.decodeObjectForKey("url").stringValue();
            return poster;
        },
        "TestBase");
    // Entry 1 is the object, 2 its class and 3 the string "u". TestDerived has no factory, so the
    // search goes on along $classes and stops at TestBase.
    const std::string xml = archiveXML("<key>root</key>" + uid(1),
                                       "<dict><key>url</key>" + uid(3) + "<key>$class</key>" + uid(2) + "</dict>" +
                                           "<dict><key>$classname</key><string>TestDerived</string><key>$classes</key>"
                                           "<array><string>TestDerived</string><string>TestBase</string></array></dict>"
                                           "<string>u</string>");
    const Value root = NSKeyedUnarchiver::unarchiveObjectWithData(bytesOf(xml));
    ASSERT_TRUE(root.asObject<Poster>());
    EXPECT_EQ(root.asObject<Poster>()->url, "base:u");
    // A null factory removes the registration. With neither name known, the same archive no longer
    // decodes, and later tests do not find the extra class.
    NSKeyedUnarchiver::setClass_forClassName(nullptr, "TestBase");
    EXPECT_TRUE(NSKeyedUnarchiver::unarchiveObjectWithData(bytesOf(xml)).isNull());
}

TEST(NSKeyedUnarchiver, AllowedClassesRefuseEveryOtherClassBeforeBuildingIt) {
    registerClasses();
    int built = 0;
    // Replaces the usual Poster factory with one that counts its calls. It holds a reference to
    // the local counter, so it must not stay registered after this test returns.
    NSKeyedUnarchiver::setClass_forClassName(
        [&built](NSCoder&) {
            ++built;
            return std::make_shared<Poster>();
        },
        "TestPoster");
    auto poster = std::make_shared<Poster>();
    const Value::Data withPoster = NSKeyedArchiver::archivedDataWithRootObject(
        Value::dictionary({{"name", "x"}, {"poster", Value(poster)}}));
    const Value::Data withDate = NSKeyedArchiver::archivedDataWithRootObject(
        Value::dictionary({{"name", "x"}, {"when", NSDate(5)}}));
    const Value::Data plain = NSKeyedArchiver::archivedDataWithRootObject(Value::dictionary({{"n", 1}, {"s", "x"}}));
    // One archive holds a registered class, one a date and one only plain values. The date shows
    // that the allowed list also binds classes the unarchiver knows without registration.
    struct Case {
        const Value::Data* archive;
        bool decodes;
    } cases[] = {{&withPoster, false}, {&withDate, false}, {&plain, true}};
    for (const Case& c : cases) {
        auto unarchiver = NSKeyedUnarchiver::initForReadingWithData(*c.archive);
        ASSERT_TRUE(unarchiver);
        // Set before the first decode, because the names are checked as entries are met. The
        // root's own class has to be listed too, or even the plain archive would be refused.
        unarchiver->setAllowedClassNames({"NSDictionary", "NSMutableDictionary", "NSString", "NSMutableString"});
        const Value root = unarchiver->decodeObjectForKey("root");
        // A refused class inside the dictionary fails the whole root. The caller does not get a
        // dictionary with that element missing.
        EXPECT_EQ(root.isDictionary(), c.decodes);
        EXPECT_EQ(unarchiver->error().has_value(), !c.decodes);
    }
    // Still zero, so the class was refused by name before its factory was called, not after the
    // object had been built.
    EXPECT_EQ(built, 0);
    // Puts back the ordinary Poster factory in place of the one that refers to built.
    registerClasses();
}

TEST(NSKeyedUnarchiver, AnUnknownClassDecodesAsTheFirstKnownClassOfItsChain) {
    // Builds the XML of a class entry. The chain is written exactly as given, so the caller lists
    // the class itself first and then its superclasses, nearest first.
    const auto classEntry = [](const char* name, std::initializer_list<const char*> chain) {
        std::string entry = std::string("<dict><key>$classname</key><string>") + name + "</string><key>$classes</key><array>";
        for (const char* superclass : chain) entry += std::string("<string>") + superclass + "</string>";
        return entry + "</array></dict>";
    };
    // Another runtime's string, mutable dictionary and array subclasses, as archives written elsewhere hold them.
    const std::string xml = archiveXML(
        "<key>root</key>" + uid(1),
        "<dict><key>NS.keys</key><array>" + uid(3) + uid(4) + "</array><key>NS.objects</key><array>" + uid(5) + uid(7) +
            "</array><key>$class</key>" + uid(2) + "</dict>" +
            classEntry("__OtherRuntimeDictionary", {"__OtherRuntimeDictionary", "NSMutableDictionary", "NSDictionary", "NSObject"}) +
            "<string>title</string><string>tags</string>" +
            "<dict><key>NS.string</key><string>Heat</string><key>$class</key>" + uid(6) + "</dict>" +
            classEntry("__OtherRuntimeString", {"__OtherRuntimeString", "NSMutableString", "NSString", "NSObject"}) +
            "<dict><key>NS.objects</key><array>" + uid(5) + "</array><key>$class</key>" + uid(8) + "</dict>" +
            classEntry("__OtherRuntimeArray", {"__OtherRuntimeArray", "NSArray", "NSObject"}));
    // In the archive above, entry 1 is the dictionary with its class at 2, entries 3 and 4 are the
    // keys, 5 is the string with its class at 6, and 7 is the list with its class at 8. Entry 5 is
    // used twice, as the title and as the only tag.
    NSError error;
    const Value root = NSKeyedUnarchiver::unarchiveObjectWithData(bytesOf(xml), &error);
    // Each unknown name is passed over for the next one in its chain: the dictionary is read as
    // NSMutableDictionary, the string as NSMutableString and the list as NSArray.
    EXPECT_EQ(root, Value::dictionary({{"title", "Heat"}, {"tags", Value::array({"Heat"})}}))
        << root.description() << error.userInfo.description();

    // A chain that names nothing known still fails.
    const std::string unknown = archiveXML("<key>root</key>" + uid(1), "<dict><key>$class</key>" + uid(2) + "</dict>" +
                                                                         classEntry("Nope", {"Nope", "AlsoUnknown", "NSObject"}));
    // Having NSObject at the end of the chain is not enough. It does not count as a known class to
    // decode as, so the result is null.
    EXPECT_TRUE(NSKeyedUnarchiver::unarchiveObjectWithData(bytesOf(unknown), &error).isNull());
    EXPECT_EQ(error.code, 4864);
}
