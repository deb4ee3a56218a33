/*
 * Checks how annotations travel between a store and a property list file in a books folder, in
 * both directions. The fixture pins the clock and fixes one folder, so that a test writes
 * "notes.plist" there, through a producer or by hand, and then looks at the file or merges it
 * through a consumer. Producer and consumer are handed a provider and not the tests' context_, so
 * the tests save that context before they rewrite or merge. The standard user defaults are shared
 * state as well and are cleared around each test. The last tests feed files that must be refused,
 * one of them a binary property list built byte by byte.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "Annotations/AEAnnotationSidecarConsumer.h"
#include "Annotations/AEAnnotationSidecarProducer.h"
#include "Foundation/NSPropertyListSerialization.h"
#include "Foundation/NSUserDefaults.h"
#include "Source/Annotations/AnnotationTestSupport.h"

using annotation_tests::AnnotationStoreTest;
using annotation_tests::FixedClock;

namespace {

constexpr double kSidecarNow = 1700000000;

class AEAnnotationSidecarTest : public AnnotationStoreTest {
protected:
    // The base class has to run first, since directory_ comes from it. The defaults outlive a
    // single test, and a "notes.plist-Generation" key left by an earlier one could change what a
    // producer does here.
    void SetUp() override {
        AnnotationStoreTest::SetUp();
        NSUserDefaults::resetStandardUserDefaults();
        folder_ = directory_.pathFor("Books");
    }
    void TearDown() override { NSUserDefaults::resetStandardUserDefaults(); }

    // A missing or unreadable file gives a null Value, so a test that looks into it fails on its
    // own expectations instead of reading an empty optional.
    Value root() const { return NSPropertyListSerialization::propertyListWithContentsOfFile(folder_ + "/notes.plist").value_or(Value()); }
    // Creates the folder itself, because tests may call it before any producer has run. The ASSERT
    // leaves only this helper when it fails; the calling test goes on.
    void writeRoot(const Value& value) const {
        std::filesystem::create_directories(folder_);
        ASSERT_TRUE(NSPropertyListSerialization::writePropertyList_toFile_format_error(value, folder_ + "/notes.plist"));
    }
    // Uses a new consumer for each call, so nothing read earlier carries over. The count is
    // checked right after the call, which means that the completion block must have run exactly
    // once before the merge returns, also when the file is refused or nothing is applied.
    size_t merge(const std::shared_ptr<AEAnnotationProvider>& into) {
        AEAnnotationSidecarConsumer consumer("notes.plist", folder_);
        int completions = 0;
        size_t applied = consumer.mergeIntoAnnotationProvider_completionBlock(into, [&] { ++completions; });
        EXPECT_EQ(completions, 1);
        return applied;
    }
    // Builds a new producer each time. Whether a second rewrite is skipped therefore cannot rest
    // on a member of the producer, only on what lives outside it.
    void rewrite() {
        AEAnnotationSidecarProducer producer("notes.plist", folder_);
        int completions = 0;
        producer.rewriteWithAnnotationProvider_completionBlock(provider_, [&] { ++completions; });
        EXPECT_EQ(completions, 1);
    }
    // Opens a second store in the same test directory. Its files stay when the pointer goes, so a
    // test that wants an empty store again must remove the "other" directory.
    std::shared_ptr<AEAnnotationProvider> otherStore() {
        auto p = std::make_shared<AEAnnotationProvider>(AEAnnotationProvider::storePathInDirectory(directory_.pathFor("other")));
        EXPECT_TRUE(p->loadCoreData());
        return p;
    }

    FixedClock clock_{kSidecarNow};
    std::string folder_;
};

// The largest version decides the layout for the whole file, compared as a number: of "3" and "10"
// it is "10", although "3" is the greater text. Up to "2" the entries lie under "Bookmarks"; above
// that they lie under a key named after the revision, which "Wrapper-Revision" repeats. Entries of
// smaller versions go into the same list.
TEST_F(AEAnnotationSidecarTest, LayoutFollowsTheLargestVersionAndKeepsForeignRootKeys) {
    struct Case {
        std::vector<const char*> versions;
        const char* revision;  // nullptr: legacy layout
    };
    for (const Case& c : {Case{{"1", "2"}, nullptr}, Case{{"2", "4"}, "4"}, Case{{"3", "10"}, "10"}}) {
        SCOPED_TRACE(c.revision ? c.revision : "legacy");
        std::filesystem::remove_all(folder_);
        // The clock stands still, so each case has the same generation; one remembered from the
        // case before could make the file look up to date.
        NSUserDefaults::standardUserDefaults()->removeObjectForKey("notes.plist-Generation");
        writeRoot(Value::dictionary({{"Other-Program", "kept"}}));
        // Forgets the objects of the previous case before fetching without a predicate, which
        // returns what the store still holds, so that each case starts with no annotations.
        context_->reset();
        for (auto& a : AEAnnotation::annotationsForPredicate_inManagedObjectContext(std::nullopt, context_)) context_->deleteObject(a);
        save();
        int n = 0;
        for (const char* v : c.versions) insert("book", "u" + std::to_string(n++))->setAnnotationVersion(v);
        auto global = insert("book", "g");  // never in the sidecar
        global->setAnnotationType(AEAnnotationTypeGlobal);
        save();
        rewrite();
        Value file = root();
        EXPECT_EQ(file["Other-Program"], Value("kept"));
        const Value& container = file["Bookmark-Container-12202011"];
        EXPECT_EQ(container["Generation"].integerValue(), static_cast<int64_t>(kSidecarNow));
        if (c.revision) {
            EXPECT_EQ(container["Wrapper-Revision"], Value(c.revision));
            // Two versions were inserted besides the global annotation, so a count of 2 also shows
            // that the global one was left out.
            EXPECT_EQ(container[c.revision].count(), 2u);
        } else {
            EXPECT_TRUE(container["Wrapper-Revision"].isNull());
            EXPECT_EQ(container["Bookmarks"].count(), 2u);
        }
    }
}

TEST_F(AEAnnotationSidecarTest, RewritesOnlyAfterAChangeEvenWithinTheSameSecond) {
    auto a = insert("book", "u1");
    save();
    rewrite();
    const auto written = std::filesystem::last_write_time(folder_ + "/notes.plist");
    // Moves the file's time back by an hour, so that an unwanted rewrite shows even where the file
    // system keeps coarse times.
    std::filesystem::last_write_time(folder_ + "/notes.plist", written - std::chrono::hours(1));
    rewrite();  // nothing changed: the file stays
    EXPECT_EQ(std::filesystem::last_write_time(folder_ + "/notes.plist"), written - std::chrono::hours(1));
    // Both times are 1700000000 in whole seconds; a comparison of whole seconds alone would miss
    // this change.
    clock_.advance(0.25);  // a change in the same second
    a->setAnnotationNote("later");
    save();
    rewrite();
    EXPECT_EQ(root()["Bookmark-Container-12202011"]["Bookmarks"].at(0)["annotationNote"], Value("later"));
}

// Deleted annotations travel too, so that the other store learns of the deletion: "u1" and "gone"
// make the 2 that are applied. The second merge finds equal dates and applies nothing.
TEST_F(AEAnnotationSidecarTest, RoundTripIntoAnotherStore) {
    auto a = insert("book", "u1");
    a->setAnnotationNote("carried");
    a->setAnnotationVersion("4");
    insert("book", "gone")->setAnnotationDeleted(true);
    save();
    rewrite();
    auto other = otherStore();
    EXPECT_EQ(merge(other), 2u);
    auto context = other->newManagedObjectContext();
    auto copy = AEAnnotation::annotationWithUUID_assetID_inManagedObjectContext("u1", "book", context);
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->annotationNote(), "carried");
    EXPECT_EQ(copy->annotationModificationDate()->timeIntervalSince1970(), kSidecarNow);
    EXPECT_TRUE(AEAnnotation::annotationWithUUID_assetID_inManagedObjectContext("gone", "book", context)->annotationDeleted());
    EXPECT_EQ(merge(other), 0u);  // the same file again: nothing newer
}

// Only "older" and "fresh" are applied, which makes 2. An equal date keeps the local copy, a local
// deletion outlives a newer live entry, a global entry (type 3) is ignored, and an element that is
// no dictionary is passed over without ending the merge.
TEST_F(AEAnnotationSidecarTest, MergeRules) {
    auto deleted = insert("book", "deleted");
    deleted->setAnnotationDeleted(true);
    auto same = insert("book", "same");
    same->setAnnotationNote("local");
    auto older = insert("book", "older");
    older->setAnnotationNote("local");
    auto foreign = insert("book", "foreign");
    foreign->setAnnotationNote("local");
    save();
    const int64_t now = static_cast<int64_t>(kSidecarNow);
    // The type defaults to 2, a highlight. Each entry carries the note "sidecar", so the note
    // tells afterwards which side won.
    auto entry = [&](const char* uuid, const char* asset, int64_t time, int64_t type = 2) {
        return Value::dictionary({{"annotationUuid", uuid}, {"annotationAssetID", asset}, {"annotationModificationDate", time},
                                  {"annotationNote", "sidecar"}, {"annotationType", type}, {"annotationDeleted", false},
                                  {"annotationCreatorIdentifier", kAEAnnotationCreatorIdenfitier_RodudI}});
    };
    writeRoot(Value::dictionary({{"Bookmark-Container-12202011",
                                  Value::dictionary({{"Generation", now + 9},
                                                     {"Bookmarks", Value::array({entry("deleted", "book", now + 9), entry("same", "book", now),
                                                                                 entry("older", "book", now + 9), entry("foreign", "elsewhere", now + 9),
                                                                                 entry("global", "book", now + 9, 3), Value("junk"),
                                                                                 entry("fresh", "book", now + 9)})}})}}));
    EXPECT_EQ(merge(provider_), 2u);
    // The merge went through the provider, so context_ must drop the objects it holds to see the
    // stored values. The annotations are looked up anew below for the same reason.
    context_->reset();
    // Keeps a missing annotation, "(none)", apart from one that exists without a note, which gives
    // an empty text.
    auto note = [&](const char* uuid) {
        auto a = AEAnnotation::annotationWithUUID_assetID_inManagedObjectContext(uuid, std::nullopt, context_);
        return a ? a->annotationNote().value_or("") : std::string("(none)");
    };
    EXPECT_EQ(note("same"), "local");
    EXPECT_EQ(note("older"), "sidecar");
    EXPECT_EQ(note("foreign"), "local");  // never moved into another asset
    EXPECT_EQ(note("fresh"), "sidecar");
    EXPECT_EQ(note("global"), "(none)");
    EXPECT_TRUE(AEAnnotation::annotationWithUUID_assetID_inManagedObjectContext("deleted", "book", context_)->annotationDeleted());
    EXPECT_EQ(AEAnnotation::annotationsForAssetID_includingDeleted_inManagedObjectContext("elsewhere", true, context_).size(), 0u);
}

TEST_F(AEAnnotationSidecarTest, RefusesNewerRevisionsAndBadShapes) {
    const int64_t now = static_cast<int64_t>(kSidecarNow);
    auto entry = Value::dictionary({{"annotationUuid", "x"}, {"annotationAssetID", "book"}, {"annotationModificationDate", now}, {"annotationType", 2}});
    struct Case {
        const char* name;
        Value root;
        size_t applied;
    };
    // Revision 3 is read while 5 is refused outright, although its list holds the same entry. A
    // wrong shape at any level, root, container or entries, applies nothing and does not throw.
    const Case cases[] = {
        {"revision 5", Value::dictionary({{"Bookmark-Container-12202011", Value::dictionary({{"Wrapper-Revision", "5"}, {"5", Value::array({entry})}})}}), 0},
        {"revision 3", Value::dictionary({{"Bookmark-Container-12202011", Value::dictionary({{"Wrapper-Revision", "3"}, {"3", Value::array({entry})}})}}), 1},
        {"container not a dictionary", Value::dictionary({{"Bookmark-Container-12202011", "text"}}), 0},
        {"entries not a list", Value::dictionary({{"Bookmark-Container-12202011", Value::dictionary({{"Bookmarks", 7}})}}), 0},
        {"no container", Value::dictionary({{"Other", 1}}), 0},
        {"root is a list", Value::array({entry}), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeRoot(c.root);
        EXPECT_EQ(merge(otherStore()), c.applied);
        // Each case opens the store at the same path, so it is removed to keep an entry applied by
        // one case out of the next.
        std::filesystem::remove_all(directory_.pathFor("other"));
    }
    // Not a property list at all, and a file above the size cap.
    std::ofstream(folder_ + "/notes.plist") << "<plist><dict><key>";
    EXPECT_EQ(merge(provider_), 0u);
    // One byte above the cap is the smallest size that has to be refused for its length.
    std::filesystem::resize_file(folder_ + "/notes.plist", AEAnnotationSidecarProducer::kMaximumFileSize + 1);
    EXPECT_EQ(merge(provider_), 0u);
    // No file.
    std::filesystem::remove(folder_ + "/notes.plist");
    AEAnnotationSidecarConsumer consumer("notes.plist", folder_);
    // Reading a missing file is no error; the timestamp then holds a fixed word in place of a
    // date.
    consumer.read();
    EXPECT_EQ(consumer.timestamp(), "DidNotExist");
}

// A well-formed binary sidecar whose entry list names one small entry `count` times: a file of a
// byte per entry that reads into three objects per entry.
std::string sidecarOfOneEntryRepeated(uint32_t count) {
    // The parts follow the binary property list format: the header, eight objects, a table of
    // their offsets and a trailer of 32 bytes. An object's number is its place in offsets, so the
    // order of the calls below fixes the numbers that the dictionaries and the list refer to.
    std::string bytes = "bplist00";
    std::vector<uint32_t> offsets;
    // The length goes into a single byte, which is enough here: the longest text, the container's
    // name, has 27 characters.
    const auto ascii = [&](const std::string& text) {
        offsets.push_back(uint32_t(bytes.size()));
        bytes += char(0x5F);  // an ASCII string whose length follows as an integer
        bytes += char(0x10);
        bytes += char(text.size());
        bytes += text;
    };
    const auto pairs = [&](uint8_t key, uint8_t value) {
        offsets.push_back(uint32_t(bytes.size()));
        bytes += char(0xD1);  // a dictionary of one pair: its key's and its value's object numbers
        bytes += char(key);
        bytes += char(value);
    };
    pairs(1, 2);                              // 0: the root
    ascii("Bookmark-Container-12202011");     // 1
    pairs(3, 4);                              // 2: the container
    ascii("Bookmarks");                       // 3
    offsets.push_back(uint32_t(bytes.size()));  // 4: the entries, each object 5
    // A list whose count follows as an integer of four bytes, highest byte first: 1,400,000 is
    // written as 00 15 5C C0. Each reference after it takes one byte.
    bytes += char(0xAF);
    bytes += char(0x12);
    for (int shift = 24; shift >= 0; shift -= 8) bytes += char((count >> shift) & 0xFF);
    bytes.append(count, char(5));
    pairs(6, 7);                              // 5: the entry
    ascii("annotationNote");                  // 6
    ascii("kept");                            // 7
    const uint32_t table = uint32_t(bytes.size());
    for (uint32_t offset : offsets)
        for (int shift = 24; shift >= 0; shift -= 8) bytes += char((offset >> shift) & 0xFF);
    std::string trailer(32, '\0');
    trailer[6] = 4;  // offset size
    trailer[7] = 1;  // reference size
    // Counts and offsets in the trailer are eight bytes wide with the highest byte first, so a
    // small count needs only its last byte, and the table's offset only the last four. The root's
    // number stays 0, which is the first object.
    trailer[15] = char(offsets.size());
    for (int i = 0; i < 4; ++i) trailer[28 + i] = char((table >> (24 - 8 * i)) & 0xFF);
    return bytes + trailer;
}

// A refused file says why (so that a command can tell the user); a sidecar that is read, even one
// with no entries, or a missing file, is no refusal.
TEST_F(AEAnnotationSidecarTest, ARefusedFileSaysWhy) {
    const auto container = [](Value inside) { return Value::dictionary({{"Bookmark-Container-12202011", std::move(inside)}}); };
    struct Case {
        const char* name;
        Value root;
        const char* reason;  // nullptr: not refused
    };
    const Case cases[] = {
        {"revision 5", container(Value::dictionary({{"Wrapper-Revision", "5"}, {"5", Value::array({})}})), "wrapper revision 5 is newer"},
        {"container not a dictionary", container(Value("text")), "container is not a dictionary"},
        {"entries not a list", container(Value::dictionary({{"Bookmarks", 7}})), "entries are not a list"},
        {"no container", Value::dictionary({{"Other", 1}}), "has no \"Bookmark-Container-12202011\" container"},
        {"root is a list", Value::array({Value(1)}), "root is not a dictionary"},
        {"an empty sidecar", container(Value::dictionary({{"Bookmarks", Value::array({})}})), nullptr},
    };
    // Nothing is applied in any case, so they can share provider_ without affecting each other.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeRoot(c.root);
        AEAnnotationSidecarConsumer consumer("notes.plist", folder_);
        EXPECT_EQ(consumer.mergeIntoAnnotationProvider_completionBlock(provider_, nullptr), 0u);
        if (!c.reason) {
            // The streamed message is evaluated only when the expectation fails, so an absent
            // reason is not dereferenced here.
            EXPECT_FALSE(consumer.refusalReason()) << *consumer.refusalReason();
            continue;
        }
        ASSERT_TRUE(consumer.refusalReason());
        EXPECT_NE(consumer.refusalReason()->find(c.reason), std::string::npos) << *consumer.refusalReason();
    }
    // A file the property list reader refuses: the refusal gives the reader's own reason, whether
    // the bytes are no property list at all or a well-formed one beyond what the reader takes.
    const auto readerRefuses = [&](const std::string& bytes, const char* why) {
        { std::ofstream(folder_ + "/notes.plist", std::ios::binary) << bytes; }
        // The stream above is a temporary within its own block, so the bytes are flushed and the
        // file is closed before the consumer opens it.
        AEAnnotationSidecarConsumer consumer("notes.plist", folder_);
        consumer.read();
        ASSERT_TRUE(consumer.refusalReason());
        EXPECT_NE(consumer.refusalReason()->find("cannot be read as a property list"), std::string::npos) << *consumer.refusalReason();
        EXPECT_NE(consumer.refusalReason()->find(why), std::string::npos) << *consumer.refusalReason();
    };
    readerRefuses("this is not a property list", "Unrecognized property list format");
    // The file takes about 1.4 MB, but each entry reads into a dictionary, a key and a value,
    // about 4.2 million objects in all. The limit has to count what the references expand to, not
    // the bytes or the eight objects stored.
    readerRefuses(sidecarOfOneEntryRepeated(1'400'000), "expands to too many objects");
    std::filesystem::remove(folder_ + "/notes.plist");
    AEAnnotationSidecarConsumer missing("notes.plist", folder_);
    missing.read();
    EXPECT_FALSE(missing.refusalReason());
}

}  // namespace
