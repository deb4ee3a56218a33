/*
 * Pins down how an annotation behaves from insertion to merging: which setter stamps which date,
 * how values are packed into spare attributes, how fetches and version comparisons work, and how
 * an annotation turns into the modern or the legacy dictionary and back. The fixture holds the
 * clock still, and most tests move it between two steps so that a date tells which step set it.
 * Incoming dictionaries pass through the same deserializer whether applied directly or expected
 * from a merge, so the tests cover both wrong types and numbers out of range. Separate tests check
 * the age after which deleted data is culled.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "Annotations/AEAnnotation.h"
#include "Annotations/QVUserDataCull.h"
#include "Source/Annotations/AnnotationTestSupport.h"

using annotation_tests::AnnotationStoreTest;
using annotation_tests::FixedClock;

namespace {

constexpr double kNow = 1700000000;  // 2023-11-14

// The clock is a member, so it stands at kNow before the test body inserts anything. context_,
// insert() and save() come from the base class.
class AEAnnotationTest : public AnnotationStoreTest {
protected:
    FixedClock clock_{kNow};
};

// Creation and modification date must be the same value, which needs a single reading of the
// clock. The user date stays unset until a user's change. A UUID in text form has 36 characters:
// 32 hexadecimal digits and 4 hyphens.
TEST_F(AEAnnotationTest, NewAnnotationIsAHighlightWithOneDateAndAUuid) {
    auto a = AEAnnotation::insertAnnotationWithAssetID_creatorIdentifier_annotationUuid_intoManagedObjectContext(
        "book-1", kAEAnnotationCreatorIdenfitier_RodudI, std::nullopt, context_);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->annotationType(), AEAnnotationTypeHighlight);
    ASSERT_TRUE(a->annotationCreationDate());
    EXPECT_EQ(a->annotationCreationDate(), a->annotationModificationDate());
    EXPECT_EQ(a->annotationCreationDate()->timeIntervalSince1970(), kNow);
    EXPECT_FALSE(a->userModificationDate());
    EXPECT_EQ(a->annotationUuid()->size(), 36u);
    EXPECT_EQ(a->annotationAssetID(), "book-1");
}

// An empty text counts as missing for the asset and for the creator. The test asks only that
// something is thrown, not of which type.
TEST_F(AEAnnotationTest, InsertingWithoutAssetOrCreatorIsAProgrammingError) {
    EXPECT_ANY_THROW(insert("", "u"));
    EXPECT_ANY_THROW(insert("book", "u", ""));
}

// Which dates each setter moves: (setter, moves the system date, moves the user date).
TEST_F(AEAnnotationTest, SettersMoveTheDatesTheyShould) {
    struct Case {
        const char* name;
        std::function<void(AEAnnotation&)> set;
        bool system, user;
    };
    // There are three groups: what a user changes by hand moves both dates, text, position and
    // data that come with the annotation move only the modification date, and the selected range
    // and the UUID move neither. A setter put into the wrong group would make an annotation look
    // newer than it is when copies are merged.
    const Case cases[] = {
        {"note", [](AEAnnotation& a) { a.setAnnotationNote("n"); }, true, true},
        {"style", [](AEAnnotation& a) { a.setAnnotationStyle(3); }, true, true},
        {"type", [](AEAnnotation& a) { a.setAnnotationType(1); }, true, true},
        {"deleted", [](AEAnnotation& a) { a.setAnnotationDeleted(true); }, true, true},
        {"underline", [](AEAnnotation& a) { a.setAnnotationIsUnderline(true); }, true, true},
        {"selected text", [](AEAnnotation& a) { a.setAnnotationSelectedText("s"); }, true, false},
        {"location", [](AEAnnotation& a) { a.setAnnotationLocation("epubcfi(/6/4)"); }, true, false},
        {"chapter title", [](AEAnnotation& a) { a.setChapterTitle("One"); }, true, false},
        {"range start", [](AEAnnotation& a) { a.setPlLocationRangeStart(12); }, true, false},
        {"user data", [](AEAnnotation& a) { a.setPlUserData(Value::Data{1, 2}); }, true, false},
        {"selected range", [](AEAnnotation& a) { a.setAnnotationSelectedTextRange({2, 5}); }, false, false},
        {"uuid", [](AEAnnotation& a) { a.setAnnotationUuid("x"); }, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Insertion happens at kNow and the setter runs 100 seconds later, so the modification
        // date shows whether the setter moved it. A new annotation has no user date, so for that
        // one its mere presence is enough.
        clock_.set(kNow);
        auto a = insert("book", std::string("u-") + c.name);
        clock_.set(kNow + 100);
        c.set(*a);
        EXPECT_EQ(a->annotationModificationDate()->timeIntervalSince1970(), c.system ? kNow + 100 : kNow);
        EXPECT_EQ(a->userModificationDate().has_value(), c.user);
        if (c.user) {
            EXPECT_EQ(a->userModificationDate()->timeIntervalSince1970(), kNow + 100);
        }
    }
}

// Setting style 6 raises the flag and stores 0. Setting 0 afterwards leaves the flag alone, so the
// style still reads as 6; a colour such as 3 clears it. Code that wants to remove an underline
// cannot do so by setting style 0.
TEST_F(AEAnnotationTest, UnderlineIsStyleSixKeptAsAFlag) {
    auto a = insert("book", "u1");
    a->setAnnotationStyle(AEAnnotationStyleUnderline);
    EXPECT_TRUE(a->annotationIsUnderline());
    EXPECT_EQ(a->storedAnnotationStyle(), 0);
    a->setAnnotationStyle(0);
    EXPECT_EQ(a->annotationStyle(), AEAnnotationStyleUnderline);
    a->setAnnotationStyle(3);
    EXPECT_FALSE(a->annotationIsUnderline());
    EXPECT_EQ(a->annotationStyle(), 3);
}

// The user date is kept as text with six decimals, written as printf's "%f" writes it (other
// copies of the store read it back that way), cut like it where the number is too long.
TEST_F(AEAnnotationTest, UserDateTextIsPrintfFixed) {
    auto a = insert("book", "u1");
    // The small values test rounding at the sixth decimal, and -1e-9 gives "-0.000000", sign
    // included. 1e300 has 301 digits before the point, more than the buffer takes.
    for (double seconds : {0.0, 12.5, -3.25, 0.0000005, 0.0000015, 629693200.123456789, -1e-9, 1e20, 1e300, -1e300}) {
        a->setUserModificationDate(NSDate::dateWithTimeIntervalSinceReferenceDate(seconds));
        // The size matters: snprintf keeps at most 63 characters here, and the stored text must be
        // cut at the same place.
        char expected[64];
        std::snprintf(expected, sizeof expected, "%f", seconds);
        EXPECT_EQ(a->futureProofing(6), std::string(expected)) << seconds;
    }
}

TEST_F(AEAnnotationTest, SpareAttributeValuesReadBack) {
    auto a = insert("book", "u1");
    // Slot 6 holds the user date. An empty text there means that there is no date, not the
    // reference date.
    a->setFutureProofing(6, "");
    EXPECT_FALSE(a->userModificationDate());
    a->setUserModificationDate(NSDate::dateWithTimeIntervalSinceReferenceDate(12.5));
    EXPECT_EQ(a->futureProofing(6), "12.500000");
    EXPECT_EQ(a->userModificationDate()->timeIntervalSinceReferenceDate(), 12.5);
    EXPECT_EQ(a->annotationSelectedTextRange().length, 0u);
    // The range is kept as text in slot 7. While the slot is unset, the range reads back with
    // length 0, as checked just before.
    a->setAnnotationSelectedTextRange({3, 9});
    EXPECT_EQ(a->futureProofing(7), "{3, 9}");
    EXPECT_EQ(a->annotationSelectedTextRange(), (AEAnnotationTextRange{3, 9}));
    // The time is kept in thousandths in the range start, an integer: 1.2345 becomes 1234 and
    // reads back as 1.234. Setting a time therefore overwrites the range start.
    a->setAVTimeStamp(1.2345);
    EXPECT_EQ(a->plLocationRangeStart(), 1234);
    EXPECT_DOUBLE_EQ(a->AVTimeStamp(), 1.234);
    a->setQVAVThumbnailUploaded(true);
    // The upload state has no attribute of its own; it is a word in the attachments text.
    EXPECT_EQ(a->attachments(), "ThumbnailUploaded");
    a->setQVAVThumbnailUploaded(false);
    EXPECT_FALSE(a->QVAVThumbnailIsUploaded());
    // The key carries the start time with two decimals, so 1.234 gives "1.23", and times that
    // agree to two decimals share a key.
    EXPECT_EQ(AEAnnotation::attachmentKeyForUuid_startTime("U", 1.234), "QVAV~U~1.23");
}

TEST_F(AEAnnotationTest, FetchesFindByAssetUuidAndTypeWithBoundValues) {
    // Dated ten seconds before the others, so that the sorted fetch further down is expected to
    // begin with "a".
    insert("book", "a")->setAnnotationCreationDate(NSDate::dateWithTimeIntervalSince1970(kNow - 10));
    insert("book", "b")->setAnnotationDeleted(true);
    auto global = insert("book", "Reading Location");
    global->setAnnotationType(AEAnnotationTypeGlobal);
    // A hostile asset ID is a value like any other: it matches only itself.
    insert("x' OR '1'='1", "c");
    save();
    // Without deleted ones, "a" and the global annotation remain; with them "b" makes three. The
    // predicate for user annotations also drops the global one and leaves only "a".
    EXPECT_EQ(AEAnnotation::annotationsForAssetID_includingDeleted_inManagedObjectContext("book", false, context_).size(), 2u);
    EXPECT_EQ(AEAnnotation::annotationsForAssetID_includingDeleted_inManagedObjectContext("book", true, context_).size(), 3u);
    EXPECT_EQ(AEAnnotation::annotationsForPredicate_inManagedObjectContext(
                  AEAnnotation::predicateForUserAnnotationsWithAssetID_includingDeleted("book", false), context_).size(), 1u);
    EXPECT_EQ(AEAnnotation::globalAnnotationForAssetID_inManagedObjectContext("book", context_), global);
    EXPECT_EQ(AEAnnotation::annotationWithUUID_assetID_inManagedObjectContext("a", "book", context_)->annotationUuid(), "a");
    // A lookup by UUID passes over global annotations, even with no asset given; they have their
    // own fetch by asset.
    EXPECT_FALSE(AEAnnotation::annotationWithUUID_assetID_inManagedObjectContext("Reading Location", std::nullopt, context_));
    EXPECT_EQ(AEAnnotation::annotationsForAssetID_includingDeleted_inManagedObjectContext("x' OR '1'='1", true, context_).size(), 1u);
    auto sorted = AEAnnotation::annotationsForAssetID_includingDeleted_inManagedObjectContext("book", true, context_);
    EXPECT_EQ(sorted.front()->annotationUuid(), "a");

    auto dates = AEAnnotation::maxModificationDateForAssetsWithPredicate_inManagedObjectContext(std::nullopt, context_);
    ASSERT_TRUE(dates);
    // One row for each asset: "book" and the one with quotes in its ID.
    EXPECT_EQ(dates->size(), 2u);
    insert("book", "v10")->setAnnotationVersion("10");
    insert("book", "v2")->setAnnotationVersion("2");
    save();
    auto versions = AEAnnotation::maxAnnotationVersionForAssetsWithPredicate_inManagedObjectContext(std::nullopt, context_);
    // As texts "2" would be the greater of the two; the maximum has to come from a comparison of
    // numbers.
    EXPECT_EQ((*versions)["book"][kAEAnnotationAnnotationVersionKey], Value("10"));
    // Without a context there is no result at all, which differs from an empty one.
    EXPECT_FALSE(AEAnnotation::maxModificationDateForAssetsWithPredicate_inManagedObjectContext(std::nullopt, nullptr));
}

// Leading zeros do not count, and a further part makes a version greater: "04" equals "4", while
// "4" comes before "4.1".
TEST(AEAnnotationVersions, CompareAsNumbers) {
    EXPECT_GT(AEAnnotation::compareVersions("10", "2"), 0);
    EXPECT_LT(AEAnnotation::compareVersions("2", "3"), 0);
    EXPECT_EQ(AEAnnotation::compareVersions("04", "4"), 0);
    EXPECT_LT(AEAnnotation::compareVersions("4", "4.1"), 0);
}

// True means that the data is kept. The edge belongs to the culled side: at exactly 90 days,
// 7,776,000 seconds, the answer is already false. 1229904000 lies far further back than that and
// is still kept, so it is an exception to the age rule.
TEST(QVUserDataCullTest, CullsDeletedDataAfterNinetyDaysOfTrustedTime) {
    FixedClock clock(kNow);
    const uint64_t now = static_cast<uint64_t>(kNow), day = 86400;
    EXPECT_TRUE(QVUserDataCull::isTimestampNewerThanMaxDeletedAge(now - 89 * day));
    EXPECT_FALSE(QVUserDataCull::isTimestampNewerThanMaxDeletedAge(now - 91 * day));
    EXPECT_FALSE(QVUserDataCull::isTimestampNewerThanMaxDeletedAge(now - 90 * day));
    EXPECT_TRUE(QVUserDataCull::isTimestampNewerThanMaxDeletedAge(1229904000));
    EXPECT_TRUE(QVUserDataCull::isTimestampNewerThanMaxDeletedAge(UINT64_MAX));
    clock.set(1000);  // a clock that cannot be trusted never culls
    EXPECT_TRUE(QVUserDataCull::isTimestampNewerThanMaxDeletedAge(1300000000));
}

// ---- Dictionary forms ------------------------------------------------------------------------------

TEST_F(AEAnnotationTest, ModernFormCarriesOptionalKeysOnlyWhileLive) {
    // Sets one value of each kind that the dictionary treats differently: a note, which stays
    // after deletion, and selected text and a spare attribute, which do not.
    auto a = insert("book", "u1");
    a->setAnnotationNote("note");
    a->setAnnotationSelectedText("sel");
    a->setAnnotationStyle(AEAnnotationStyleUnderline);
    a->setPlUserData(Value::Data{9});
    a->setFutureProofing(12, "kept");
    auto d = a->dictionaryRepresentation();
    // Dates travel as whole seconds, so fractions of a second are lost on the way.
    EXPECT_EQ(d.get("annotationCreationDate")->integerValue(), static_cast<int64_t>(kNow));
    // The dictionary carries the combined style, 6, and not the stored 0 with its flag. The
    // location was never set, and its key is left out instead of being written as null.
    EXPECT_EQ(*d.get("annotationStyle"), Value(6));
    EXPECT_EQ(*d.get("futureProofing12"), Value("kept"));
    EXPECT_FALSE(d.contains("annotationLocation"));
    // Deleting stamps the modification date at kNow, and the 89 and 91 days below are counted from
    // there. The dictionary is a snapshot and has to be built again to show the change.
    a->setAnnotationDeleted(true);
    d = a->dictionaryRepresentation();
    EXPECT_FALSE(d.contains("annotationSelectedText"));
    EXPECT_FALSE(d.contains("futureProofing12"));
    EXPECT_EQ(*d.get("annotationNote"), Value("note"));
    EXPECT_EQ(*d.get("annotationDeleted"), Value(true));

    // Deleted 89 days ago still travels; 91 days ago it is culled.
    clock_.set(kNow + 89 * 86400.0);
    EXPECT_EQ(AEAnnotation::dictionaryRepresentationsForAnnotations({a}).size(), 1u);
    clock_.set(kNow + 91 * 86400.0);
    EXPECT_EQ(AEAnnotation::dictionaryRepresentationsForAnnotations({a}).size(), 0u);
}

TEST_F(AEAnnotationTest, ModernFormRoundTripsThroughAnotherAnnotation) {
    auto a = insert("book", "u1");
    a->setAnnotationNote("note");
    a->setAnnotationLocation("loc");
    a->setPlLocationRangeStart(40);
    a->setAnnotationStyle(4);
    a->setAnnotationVersion("4");
    auto d = a->dictionaryRepresentation();
    auto b = insert("book", "other");
    // The time of the call now differs from the date in the dictionary. Equal dictionaries at the
    // end therefore show that the incoming date replaced the stamp, and that b took over the UUID
    // of a as well.
    clock_.advance(50);
    b->deserializeFromDictionary_trustedSource(d, false);
    EXPECT_EQ(b->dictionaryRepresentation(), d);
    // The user date of an annotation that had none becomes its modification date.
    EXPECT_EQ(b->userModificationDate(), b->annotationModificationDate());
}

// Applying a dictionary stamps the dates once for all its values: what the last setter would have
// left, unless the dictionary brings its own modification date.
TEST_F(AEAnnotationTest, ApplyingADictionaryStampsTheDatesOnce) {
    // modified and user are the expected dates after the dictionary is applied; hadUserDate gives
    // the annotation a user date of kNow + 10 beforehand.
    struct Case {
        const char* name;
        Value::Dictionary values;
        bool hadUserDate;
        double modified, user;
    };
    // The times are chosen to tell the sources apart: kNow + 10 is the old user date, kNow + 50
    // comes from the dictionary and kNow + 100 is the time of the call. With system keys only, an
    // existing user date stays at kNow + 10, while a missing one is filled from the modification
    // date and becomes kNow + 100.
    const Case cases[] = {
        {"a user key", {{"annotationNote", "n"}}, false, kNow + 100, kNow + 100},
        {"system keys only, no user date yet", {{"plLocationRangeStart", 5}}, false, kNow + 100, kNow + 100},
        {"system keys only, a user date kept", {{"plLocationRangeStart", 5}, {"annotationSelectedText", "s"}}, true, kNow + 100, kNow + 10},
        {"user and system keys", {{"plLocationRangeStart", 5}, {"annotationNote", "n"}}, true, kNow + 100, kNow + 100},
        {"its own modification date", {{"annotationNote", "n"}, {"annotationModificationDate", kNow + 50}}, false, kNow + 50, kNow + 50},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clock_.set(kNow);
        auto a = insert("book", std::string("u-") + c.name);
        if (c.hadUserDate) a->setUserModificationDate(NSDate::dateWithTimeIntervalSince1970(kNow + 10));
        Value::Dictionary d = c.values;
        // These keys repeat the annotation's own identity, so that only the values of the case
        // make a difference.
        d.set("annotationUuid", *a->annotationUuid());
        d.set("annotationAssetID", "book");
        d.set("annotationCreatorIdentifier", *a->annotationCreatorIdentifier());
        clock_.set(kNow + 100);
        a->deserializeFromDictionary_trustedSource(d, false);
        EXPECT_EQ(a->annotationModificationDate()->timeIntervalSince1970(), c.modified);
        ASSERT_TRUE(a->userModificationDate());
        // The user date is kept as text with six decimals and counted from another epoch, so it is
        // compared with a tolerance.
        EXPECT_NEAR(a->userModificationDate()->timeIntervalSince1970(), c.user, 1e-3);
        // Later setters stamp the dates again as usual.
        clock_.set(kNow + 200);
        a->setAnnotationNote("later");
        EXPECT_EQ(a->annotationModificationDate()->timeIntervalSince1970(), kNow + 200);
    }
}

TEST_F(AEAnnotationTest, LegacyFormMapsTypesColoursAndCutsTexts) {
    auto a = insert("book", "u1", kAEAnnotationCreatorIdentifier_Folia);
    a->setAnnotationType(AEAnnotationTypeUser);
    a->setAnnotationStyle(AEAnnotationStyleUnderline);
    // 5001 characters is one more than the legacy form carries, so the exported text must come out
    // one shorter.
    a->setAnnotationSelectedText(std::string(5001, 's'));
    a->setAnnotationRepresentativeText(std::string(5001, 'r'));
    a->setPlLocationRangeStart(std::nullopt);
    auto d = a->Folia_dictionaryRepresentation();
    // The legacy form numbers the types differently: a user annotation, 1 in the entity, is 2
    // there. An underline has no colour number of its own and goes out as colour 0 with the flag
    // set.
    EXPECT_EQ(*d.get("type"), Value(2));
    EXPECT_EQ(*d.get("highlightColor"), Value(0));
    EXPECT_EQ(*d.get("annotationIsUnderline"), Value(true));
    EXPECT_EQ(d.get("text")->asString()->size(), 5000u);
    EXPECT_FALSE(d.contains("textualContext"));
    // The range start was cleared above; it is exported as 0 and not left out.
    EXPECT_EQ(*d.get("ordinal"), Value(0));
    EXPECT_EQ(a->plLocationRangeStart(), 0);
    EXPECT_EQ(*d.get("serverSyncUniqueId"), Value("u1"));
    EXPECT_EQ(*d.get("bookDatabaseKey"), Value("book"));
    // The creator alone is not enough for the legacy form: with no version the annotation still
    // qualifies, with version "3" it no longer does.
    EXPECT_TRUE(a->doesSerializeAs_Folia());
    a->setAnnotationVersion("3");
    EXPECT_FALSE(a->doesSerializeAs_Folia());

    // The types rotate: 1 becomes 2, 2 becomes 3 and 3 becomes 1. Unknown types such as 7 all
    // become 0, so the way back is checked only where the legacy number is not 0.
    for (auto [entity, legacy] : {std::pair{1, 2}, {2, 3}, {3, 1}, {0, 0}, {7, 0}}) {
        EXPECT_EQ(AEAnnotation::bookmarkTypeFromAnnotationType(entity), legacy);
        if (legacy) {
            EXPECT_EQ(AEAnnotation::annotationTypeFromBookmarkType(legacy), entity);
        }
    }
    // Unknown legacy numbers for types and colours give 0 as well, so a strange file cannot bring
    // in a value outside the known ones.
    EXPECT_EQ(AEAnnotation::annotationTypeFromBookmarkType(9), 0);
    EXPECT_EQ(AEAnnotation::annotationStyleFromBookmarkColor(8), 0);
}

// Colour 0 makes an underline only for a legacy highlight, type 3, and it does so although the
// incoming flag says false. A legacy type 1, which is global, keeps the flag as given.
TEST_F(AEAnnotationTest, LegacyReaderTurnsColourlessHighlightsIntoUnderlines) {
    struct Case {
        int64_t legacyType;
        bool underline;
        int64_t entityType;
    };
    for (const Case& c : {Case{3, true, 2}, Case{1, false, 3}}) {
        auto a = insert("book", "u" + std::to_string(c.legacyType));
        // No creator together with a book key that is not empty leads to the legacy reader. It
        // also sets the creator, which the dictionary does not name.
        a->deserializeFromDictionary_trustedSource(
            Value::Dictionary{{"bookDatabaseKey", "book"}, {"type", c.legacyType}, {"highlightColor", 0}, {"annotationIsUnderline", false},
                              {"serverSyncUniqueId", "u" + std::to_string(c.legacyType)}, {"lastModification", 1600000000}},
            true);
        EXPECT_EQ(a->annotationType(), c.entityType);
        EXPECT_EQ(a->annotationIsUnderline(), c.underline);
        EXPECT_EQ(a->annotationModificationDate()->timeIntervalSince1970(), 1600000000);
        EXPECT_EQ(a->annotationCreatorIdentifier(), kAEAnnotationCreatorIdentifier_Folia);
    }
    // No creator and an empty book key: the modern reader runs.
    auto b = insert("book", "m");
    b->deserializeFromDictionary_trustedSource(Value::Dictionary{{"bookDatabaseKey", ""}, {"annotationNote", "modern"}, {"type", 1}}, true);
    EXPECT_EQ(b->annotationNote(), "modern");
    // The modern reader does not look at the legacy key "type", so the annotation stays the
    // highlight it was inserted as.
    EXPECT_EQ(b->annotationType(), AEAnnotationTypeHighlight);
}

// The replacement is built from the creation time and a checksum, so the same data gives the same
// UUID again, which a random one would not. With no location data the checksum is zero. A global
// annotation gets a fixed name instead of one made from its time.
TEST_F(AEAnnotationTest, MissingUuidIsRepairedFromTimeAndLocationData) {
    auto a = insert("book", "x");
    a->setAnnotationUuid("");
    a->setAnnotationType(AEAnnotationTypeUser);
    a->setAnnotationCreationDate(NSDate::dateWithTimeIntervalSince1970(1300000000));
    EXPECT_EQ(a->validateAnnotationUuid(), "1300000000-crc32(00000000)");
    auto g = insert("book", "y");
    g->setAnnotationUuid("");
    g->setAnnotationType(AEAnnotationTypeGlobal);
    EXPECT_EQ(g->validateAnnotationUuid(), "Reading Location");
}

TEST_F(AEAnnotationTest, CompatibleFormListsEachAnnotationOnceInTheRightPart) {
    auto legacy = insert("book", "legacy", kAEAnnotationCreatorIdentifier_Folia);
    legacy->setAnnotationVersion("2");
    legacy->setAnnotationStyle(AEAnnotationStyleUnderline);
    auto modern = insert("book", "modern", kAEAnnotationCreatorIdentifier_Folia);
    modern->setAnnotationVersion("3");
    // Has another creator than the two above, so it goes out in the modern form although it has no
    // version.
    insert("book", "course");
    save();
    auto rows = AEAnnotation::compatibleDictionaryRepresentationForAnnotationsMatchingPredicate_inManagedObjectContext(std::nullopt, context_);
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 3u);
    // The legacy part comes first. Its rows use the legacy keys, with a highlight as type 3, and
    // carry neither a creator nor spare attributes.
    EXPECT_EQ((*rows)[0]["serverSyncUniqueId"], Value("legacy"));
    EXPECT_EQ((*rows)[0]["type"], Value(3));
    EXPECT_EQ((*rows)[0]["highlightColor"], Value(0));
    EXPECT_EQ((*rows)[0]["annotationIsUnderline"], Value(true));
    EXPECT_TRUE((*rows)[0]["annotationCreatorIdentifier"].isNull());
    EXPECT_TRUE((*rows)[0]["futureProofing2"].isNull());
    // Compared as a set, because the order within the modern part is not something callers may
    // rely on from this test.
    std::set<std::string> modernUuids = {std::string(*(*rows)[1]["annotationUuid"].asString()), std::string(*(*rows)[2]["annotationUuid"].asString())};
    EXPECT_EQ(modernUuids, (std::set<std::string>{"modern", "course"}));
}

// ---- Merging ---------------------------------------------------------------------------------------

TEST_F(AEAnnotationTest, MergeKeepsTheNewerCopy) {
    // The annotation is left unsaved, which the count of inserted objects further down depends on.
    auto local = insert("book", "u1");
    local->setAnnotationNote("local");
    const auto localTime = static_cast<int64_t>(kNow);
    // Makes a server copy of "u1" that differs from the local one in its note, so the note shows
    // which copy was kept.
    auto incoming = [&](int64_t time, bool deleted = false) {
        return Value::Dictionary{{"annotationUuid", "u1"},       {"annotationAssetID", "book"},    {"annotationType", 2},
                                 {"annotationNote", "incoming"}, {"annotationDeleted", deleted},   {"annotationModificationDate", time},
                                 {"annotationCreatorIdentifier", kAEAnnotationCreatorIdenfitier_RodudI}};
    };
    struct Case {
        const char* name;
        int64_t time;
        bool localNewer;
        const char* note;
    };
    // The cases share one local annotation and must run from older to newer, since the last one
    // changes its note and date. The result is true only where the local copy is strictly newer;
    // at equal times nothing is applied either, but the result is false.
    for (const Case& c : {Case{"older", localTime - 1, true, "local"}, Case{"equal", localTime, false, "local"},
                          Case{"newer", localTime + 5, false, "incoming"}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AEAnnotation::mergeAnnotation_withServerAnnotation_moc(local, incoming(c.time), context_), c.localNewer);
        EXPECT_EQ(local->annotationNote(), c.note);
    }
    // Without a partner: last modification 0 inserts nothing; a newer one inserts.
    EXPECT_FALSE(AEAnnotation::mergeAnnotation_withServerAnnotation_moc(nullptr, incoming(0), context_));
    // The one inserted object is the unsaved "u1" from the start; the entry with time 0 has added
    // none.
    EXPECT_EQ(context_->insertedObjects().size(), 1u);
    AEAnnotationRef made;
    AEAnnotation::mergeAnnotation_withServerAnnotation_moc(nullptr, incoming(localTime), context_, &made);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->annotationNote(), "incoming");

    // A deleted copy older than 90 days is not merged at all.
    clock_.set(kNow + 100 * 86400.0);
    // The clock is now 100 days on and the copy's date only 10 seconds after kNow, so the deletion
    // is well past the limit of 90 days.
    auto old = incoming(localTime + 10, true);
    old.set("annotationUuid", "u-old");
    EXPECT_FALSE(AEAnnotation::isValidForDeserialization(old));
}

TEST_F(AEAnnotationTest, MergeListSkipsForeignEntriesAndWrongTypes) {
    auto local = insert("book", "mine");
    local->setAnnotationNote("mine");
    save();
    // Later than the local annotation, so no entry can be turned away merely for its age; what is
    // skipped is skipped for its asset, its type or its shape.
    const int64_t later = static_cast<int64_t>(kNow) + 60;
    Value::Array incoming = {
        // For another asset: never moved into this one.
        Value::Dictionary{{"annotationUuid", "mine"}, {"annotationAssetID", "other"}, {"annotationModificationDate", later},
                          {"annotationNote", "hijack"}, {"annotationType", 2}, {"annotationCreatorIdentifier", kAEAnnotationCreatorIdenfitier_RodudI}},
        // A value of the wrong type is skipped, the rest applies.
        Value::Dictionary{{"annotationUuid", "new"}, {"annotationAssetID", "book"}, {"annotationModificationDate", later},
                          {"annotationNote", 42}, {"annotationLocation", "loc"}, {"annotationType", 2},
                          {"annotationCreatorIdentifier", kAEAnnotationCreatorIdenfitier_RodudI}},
        // Two global annotations make one.
        Value::Dictionary{{"annotationUuid", "g1"}, {"annotationAssetID", "book"}, {"annotationModificationDate", later},
                          {"annotationType", 3}, {"annotationCreatorIdentifier", kAEAnnotationCreatorIdenfitier_RodudI}},
        Value::Dictionary{{"annotationUuid", "g2"}, {"annotationAssetID", "book"}, {"annotationModificationDate", later + 1},
                          {"annotationType", 3}, {"annotationCreatorIdentifier", kAEAnnotationCreatorIdenfitier_RodudI}},
        Value("not a dictionary"),
    };
    EXPECT_FALSE(AEAnnotation::mergeServerAnnotations_forAssetID_intoMoc(incoming, "book", context_));
    save();
    // The first entry has the right UUID and a newer date but names another asset. It must neither
    // change the local note nor create an annotation under that other asset.
    EXPECT_EQ(local->annotationNote(), "mine");
    EXPECT_TRUE(AEAnnotation::annotationsForAssetID_includingDeleted_inManagedObjectContext("other", true, context_).empty());
    auto made = AEAnnotation::annotationWithUUID_assetID_inManagedObjectContext("new", "book", context_);
    ASSERT_TRUE(made);
    // The number 42 is no text, so the note stays empty, but the entry still creates the
    // annotation and its location is applied.
    EXPECT_FALSE(made->annotationNote());
    EXPECT_EQ(made->annotationLocation(), "loc");
    EXPECT_EQ(AEAnnotation::annotationsForPredicate_inManagedObjectContext(AEAnnotation::predicateForGlobalAnnotationWithAssetID("book"), context_)
                  .size(),
              1u);
    // A key group's types bound what it may bring in.
    Value::Array user = {Value::Dictionary{{"annotationUuid", "g3"}, {"annotationAssetID", "book"}, {"annotationModificationDate", later},
                                           {"annotationType", 3}}};
    // A global annotation, type 3, is not among the user types, so "g3" is dropped before it
    // reaches the store.
    AEAnnotation::mergeServerAnnotations_forAssetID_types_intoMoc(user, "book", AEAnnotation::userAnnotationTypeValues(), context_);
    EXPECT_FALSE(AEAnnotation::annotationWithUUID_assetID_inManagedObjectContext("g3", "book", context_));
}

// Versions are numbers: the book application's annotations of version "10" are modern ones, whatever
// a comparison of texts would say ("10" < "2").
TEST_F(AEAnnotationTest, CompatibleFormSplitsByVersionAsNumbers) {
    struct Case {
        const char* uuid;
        std::optional<std::string> version;
        bool legacy;
    };
    // Legacy goes up to and including 2, so "02" belongs there and "2.1" does not. "10" and "100"
    // would fall on the wrong side if compared as texts. An annotation without a version counts as
    // legacy.
    const Case cases[] = {
        {"none", std::nullopt, true}, {"one", "1", true},     {"two", "2", true},       {"zero-two", "02", true},
        {"three", "3", false},        {"ten", "10", false},   {"two-one", "2.1", false}, {"hundred", "100", false},
    };
    for (const auto& c : cases) {
        auto a = insert("book", c.uuid, kAEAnnotationCreatorIdentifier_Folia);
        a->setAnnotationVersion(c.version);
    }
    save();
    auto rows = AEAnnotation::compatibleDictionaryRepresentationForAnnotationsMatchingPredicate_inManagedObjectContext(std::nullopt, context_);
    ASSERT_TRUE(rows);
    std::map<std::string, bool> legacyByUuid;
    for (const auto& row : *rows) {
        // The key that holds the UUID tells the two forms apart, as a legacy row has
        // "serverSyncUniqueId" and a modern one "annotationUuid".
        if (const auto uuid = row["serverSyncUniqueId"].asString()) legacyByUuid.emplace(std::string(*uuid), true);
        else if (const auto modern = row["annotationUuid"].asString()) legacyByUuid.emplace(std::string(*modern), false);
    }
    // emplace keeps the first entry for a UUID and would hide a repeated row. The row count
    // together with the lookup of each UUID below rules that out: eight rows that contain eight
    // different UUIDs hold each of them once.
    EXPECT_EQ(rows->size(), std::size(cases)) << "each annotation is listed once";
    for (const auto& c : cases) {
        ASSERT_TRUE(legacyByUuid.count(c.uuid)) << c.uuid;
        EXPECT_EQ(legacyByUuid[c.uuid], c.legacy) << c.uuid << " version " << c.version.value_or("(none)");
    }
}

// The setters stamp the dates before the incoming values are stored: an incoming user date, even an
// empty one, is what the annotation keeps, never the time of the call.
TEST_F(AEAnnotationTest, AnIncomingUserDateIsNotStampedOver) {
    struct Case {
        const char* name;
        std::string incoming;
        std::optional<double> expected;  // seconds since 1970
    };
    // The user date travels as text in seconds from the start of 2001, and 978307200 is the
    // distance from 1970 to that point. The second case is therefore sent as "721692300.000000".
    const Case cases[] = {
        {"empty", "", std::nullopt},
        {"a date", std::to_string(kNow - 500 - 978307200.0), kNow - 500},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clock_.set(kNow);
        auto a = insert("book", std::string("user-") + c.name);
        // Gives the annotation a user date first, so that the empty incoming text has something to
        // clear; without it the first case would pass even if the key were ignored.
        a->setUserModificationDate(NSDate::dateWithTimeIntervalSince1970(kNow + 10));
        Value::Dictionary d{{"annotationUuid", *a->annotationUuid()},
                            {"annotationAssetID", "book"},
                            {"annotationCreatorIdentifier", *a->annotationCreatorIdentifier()},
                            {"annotationNote", "changed"},
                            {kAEAnnotationUserModificationDateKey, c.incoming}};
        clock_.set(kNow + 100);
        a->deserializeFromDictionary_trustedSource(d, false);
        EXPECT_EQ(a->annotationNote(), "changed");
        // The dictionary brings no modification date, so that one is stamped with the time of the
        // call, while the user date beside it is not.
        EXPECT_EQ(a->annotationModificationDate()->timeIntervalSince1970(), kNow + 100);
        if (!c.expected) {
            EXPECT_FALSE(a->userModificationDate()) << a->userModificationDate()->timeIntervalSince1970();
        } else {
            ASSERT_TRUE(a->userModificationDate());
            EXPECT_NEAR(a->userModificationDate()->timeIntervalSince1970(), *c.expected, 1e-3);
        }
    }
}

// Numbers outside their range from a file or a server are skipped like values of the wrong type:
// the annotation keeps what it had, and the rest of the dictionary still applies.
TEST_F(AEAnnotationTest, OutOfRangeStylesAndTypesAreSkipped) {
    struct Case {
        const char* key;
        Value value;
        int64_t style, type;
    };
    // Styles are accepted from 0 to 6 and types up to 3. The two powers of two have only zeros in
    // their low 32 bits, so a value narrowed before the range check would pass as 0; expecting
    // style 4 and a highlight catches that.
    const Case cases[] = {
        {"annotationStyle", Value(int64_t(1) << 62), 4, AEAnnotationTypeHighlight},
        {"annotationStyle", Value(int64_t(-1)), 4, AEAnnotationTypeHighlight},
        {"annotationStyle", Value(7), 4, AEAnnotationTypeHighlight},
        {"annotationStyle", Value(6), AEAnnotationStyleUnderline, AEAnnotationTypeHighlight},
        {"annotationStyle", Value(0), 0, AEAnnotationTypeHighlight},
        {"annotationType", Value(int64_t(1) << 40), 4, AEAnnotationTypeHighlight},
        {"annotationType", Value(4), 4, AEAnnotationTypeHighlight},
        {"annotationType", Value(1), 4, AEAnnotationTypeUser},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + std::to_string(c.value.integerValue()));
        auto a = insert("book", "range-" + std::to_string(n++));
        // Starts from a style that is not 0, so a skipped value can be told from one that was
        // reset. The type starts as the highlight that insertion gives.
        a->setAnnotationStyle(4);
        Value::Dictionary d{{"annotationUuid", *a->annotationUuid()},
                            {"annotationAssetID", "book"},
                            {"annotationCreatorIdentifier", *a->annotationCreatorIdentifier()},
                            {"annotationNote", "applied"},
                            {c.key, c.value}};
        a->deserializeFromDictionary_trustedSource(d, false);
        // The note in the same dictionary shows that one bad number does not stop the other values
        // from being applied.
        EXPECT_EQ(a->annotationNote(), "applied");
        EXPECT_EQ(a->annotationType(), c.type);
        EXPECT_EQ(a->annotationStyle(), c.style);
    }
}

// A far-future timestamp stays (its sum with the maximum age would wrap); the edges of the 90 days
// stay where they were.
TEST(QVUserDataCullTest, FarFutureTimestampsAreNeverCulled) {
    // The time is passed in as an argument here, which keeps the edges exact without a clock; the
    // last check goes through the clock as well.
    const uint64_t now = 1700000000, age = QVUserDataCull::maxDeletedAge();
    struct Case {
        uint64_t timestamp;
        bool newer;
    };
    // UINT64_MAX - age is the last timestamp whose sum with the age still fits; one more wraps
    // round to 0 and would look very old. At the other edge now - age + 1 is kept and now - age is
    // culled, so data goes as soon as it reaches the full age.
    const Case cases[] = {
        {UINT64_MAX - 1, true}, {UINT64_MAX - age, true}, {UINT64_MAX - age + 1, true}, {now + 1, true},
        {now, true},            {now - age + 1, true},    {now - age, false},           {0, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QVUserDataCull::isTimestamp_newerThanMaxAgeFromRightNow(c.timestamp, now), c.newer) << c.timestamp;
    FixedClock clock(static_cast<double>(now));
    EXPECT_TRUE(QVUserDataCull::isTimestampNewerThanMaxDeletedAge(UINT64_MAX - 1));
}

}  // namespace
