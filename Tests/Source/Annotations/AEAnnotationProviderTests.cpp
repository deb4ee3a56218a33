/*
 * Exercises the annotation provider on a temporary store: the change counter and the dates per
 * service in its metadata, soft deletion, export to a second store, the merge question put to a
 * delegate, and the upgrade that adds user dates. Several tests write through provider_ and then
 * look through a reopened provider or a new context, so the values come from the store and not
 * from objects still in memory. The last test covers the sync switches in the user defaults, apart
 * from the store.
 */
#include <gtest/gtest.h>

#include <memory>

#include "Annotations/AEAnnotationProvider.h"
#include "Annotations/QVSyncUserDefaults.h"
#include "Foundation/NSFileManager.h"
#include "Foundation/NSUserDefaults.h"
#include "Source/Annotations/AnnotationTestSupport.h"

using annotation_tests::AnnotationStoreTest;
using annotation_tests::FixedClock;

namespace {

class AEAnnotationProviderTest : public AnnotationStoreTest {};

TEST_F(AEAnnotationProviderTest, CountersLiveInTheStoreMetadataAcrossReopen) {
    EXPECT_EQ(provider_->annotationGeneration(), 0u);
    // Each call adds one to the generation, hence the 2 read back after reopening.
    provider_->setAnnotationDirty();
    provider_->setAnnotationDirty();
    EXPECT_TRUE(provider_->annotationsDirty());
    // Kept as whole seconds: the .7 is dropped, not rounded up to 1500000001.
    provider_->cacheMaxModificationDate_forService(NSDate::dateWithTimeIntervalSince1970(1500000000.7), "Sync");
    auto again = reopen();
    EXPECT_EQ(again->annotationGeneration(), 2u);
    EXPECT_EQ(again->cachedMaxModificationTimeIntervalSince1970ForService("Sync"), 1500000000u);
    // The same number read under its raw key, which ties the date methods to the key that
    // cacheKeyForService builds for "Sync".
    EXPECT_EQ(again->generationValue("Sync-MaxModification-TimeIntervalSince1970"), 1500000000u);
    // A date never cached (or removed) reads as second 0.
    again->cacheMaxModificationDate_forService(std::nullopt, "Sync");
    // Removal has to yield a date at 0, not an empty optional, since the result is dereferenced
    // here.
    EXPECT_EQ(again->cachedMaxModificationDateForService("Sync")->timeIntervalSince1970(), 0);
}

TEST(AEAnnotationProviderKeys, CacheKeysPerService) {
    EXPECT_EQ(AEAnnotationProvider::cacheKeyForService("Sync"), "Sync-MaxModification-TimeIntervalSince1970");
    // This service has a fixed key instead of its name as a prefix. Without a name, empty or
    // nullopt, the prefix and its dash are left out, so both cases share one key.
    EXPECT_EQ(AEAnnotationProvider::cacheKeyForService("DatabaseBackupFileService"), "FXBookmark-Generation");
    EXPECT_EQ(AEAnnotationProvider::cacheKeyForService(""), "MaxModification-TimeIntervalSince1970");
    EXPECT_EQ(AEAnnotationProvider::cacheKeyForService(std::nullopt), "MaxModification-TimeIntervalSince1970");
}

TEST_F(AEAnnotationProviderTest, SoftDeleteKeepsTheRecordAcrossReopen) {
    FixedClock clock(1700000000);
    auto a = insert("book", "u1");
    save();
    // Time moves on between the insertion and the deletion, so 1700000030 shows that deleting
    // stamps the modification date.
    clock.advance(30);
    provider_->deleteAnnotation(a);
    save();
    auto again = reopen();
    auto context = again->newManagedObjectContext();
    // The record is still found by its identifier, only flagged as deleted, and its date counts
    // towards the store's latest modification.
    auto kept = AEAnnotation::annotationWithUUID_assetID_inManagedObjectContext("u1", "book", context);
    ASSERT_TRUE(kept);
    EXPECT_TRUE(kept->annotationDeleted());
    EXPECT_EQ(kept->annotationModificationDate()->timeIntervalSince1970(), 1700000030);
    EXPECT_EQ(again->currentMaxModificationDate()->timeIntervalSince1970(), 1700000030);
}

TEST_F(AEAnnotationProviderTest, ExportCopiesMatchingAnnotationsAndReportsFailures) {
    insert("book", "u1")->setAnnotationNote("kept");
    insert("other", "u2");
    save();
    NSError error;
    const std::string wrongType = directory_.pathFor("wrong.sqlite");
    // Type 1 is refused with an error and must leave no file at the path.
    EXPECT_FALSE(provider_->exportAnnotationsMatchingPredicate_toURL_withType_error(std::nullopt, wrongType, 1, &error));
    EXPECT_FALSE(NSFileManager::defaultManager()->fileExistsAtPath(wrongType));
    EXPECT_NE(error.code, 0);

    const std::string path = directory_.pathFor("export/copy.sqlite");
    // The predicate takes in deleted annotations of the book as well; u2 belongs to another asset
    // and has to stay out.
    ASSERT_TRUE(provider_->exportAnnotationsMatchingPredicate_toURL_withType_error(
        AEAnnotation::predicateForAnnotationsWithAssetID_includingDeleted("book", true), path, 0, &error));
    auto copy = AEAnnotationProvider::initWithPersistentStoreURL(path);
    ASSERT_TRUE(copy->loadCoreData());
    // Fetched without a predicate, so a count of one proves that u2 was not copied.
    auto all = AEAnnotation::annotationsForPredicate_inManagedObjectContext(std::nullopt, copy->newManagedObjectContext());
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0]->annotationNote(), "kept");

    // A destination that cannot be made is an error, filled in.
    ASSERT_TRUE(NSFileManager::defaultManager()->createFileAtPath_contents_attributes(directory_.pathFor("plain"), Value::Data{'x'}, Value()));
    // A fresh error, because the earlier one already holds a code. The target's parent is the
    // plain file made above, so no folder can exist there.
    NSError failure;
    EXPECT_FALSE(provider_->exportAnnotationsMatchingPredicate_toURL_withType_error(std::nullopt, directory_.pathFor("plain/copy.sqlite"), 0,
                                                                                    &failure));
    EXPECT_NE(failure.code, 0);
}

// Counts the questions and gives a settable answer, so a remembered answer can be told from a new
// question.
struct AcknowledgingDelegate : AEAnnotationProviderDelegate {
    bool answer = true;
    int asked = 0;
    bool annotationProvider_acknowledgeMergingAnnotationsWithAssetVersionMismatch_assetID(AEAnnotationProvider&, const std::optional<std::string>&,
                                                                                      const std::string&) override {
        ++asked;
        return answer;
    }
};

TEST_F(AEAnnotationProviderTest, MismatchAcknowledgementsAreRememberedOnlyWhenAccepted) {
    EXPECT_TRUE(provider_->acknowledgeMergingAnnotationsWithAssetVersionMismatch_assetID("1", "book"));  // no delegate
    auto delegate = std::make_shared<AcknowledgingDelegate>();
    provider_->setDelegate(delegate);
    EXPECT_TRUE(provider_->acknowledgeMergingAnnotationsWithAssetVersionMismatch_assetID("1", std::nullopt));
    EXPECT_TRUE(provider_->acknowledgeMergingAnnotationsWithAssetVersionMismatch_assetID("1", "book"));
    EXPECT_TRUE(provider_->acknowledgeMergingAnnotationsWithAssetVersionMismatch_assetID("1", "book"));
    // Three calls since the delegate was set but one question: the repeat for the same version and
    // asset is answered from memory.
    EXPECT_EQ(delegate->asked, 1);
    delegate->answer = false;
    // A refusal is not kept, so both calls ask again: 1 + 2 = 3.
    EXPECT_FALSE(provider_->acknowledgeMergingAnnotationsWithAssetVersionMismatch_assetID("2", "book"));
    EXPECT_FALSE(provider_->acknowledgeMergingAnnotationsWithAssetVersionMismatch_assetID("2", "book"));
    EXPECT_EQ(delegate->asked, 3);
}

TEST_F(AEAnnotationProviderTest, UpgradeGivesUserDatesOnce) {
    auto a = insert("book", "u1");
    save();
    EXPECT_FALSE(a->userModificationDate());
    provider_->upgradeAnnotationsIfNeeded();
    // A new context reads what the upgrade stored, not the object that was loaded before it.
    auto context = provider_->newManagedObjectContext();
    auto upgraded = AEAnnotation::annotationWithUUID_assetID_inManagedObjectContext("u1", "book", context);
    ASSERT_TRUE(upgraded->userModificationDate());
    // Written as text to the microsecond.
    EXPECT_NEAR(upgraded->userModificationDate()->timeIntervalSinceReferenceDate(),
                upgraded->annotationModificationDate()->timeIntervalSinceReferenceDate(), 1e-6);
    // Read through a reopened provider, so the version mark must have been saved with the store.
    EXPECT_EQ(reopen()->metadataObjectForKey(kAEAnnotationsUpdateVersionKey), Value(0));
}

}  // namespace

namespace {

TEST(QVSyncUserDefaultsTest, SwitchesStartOnAndKeepTheUsersChoice) {
    TemporaryDirectory directory;
    NSUserDefaults::resetStandardUserDefaults();
    // Nothing has been chosen yet, so both switches read as on.
    EXPECT_TRUE(QVSyncUserDefaults::isAnnotationSyncEnabled());
    EXPECT_TRUE(QVSyncUserDefaults::isCollectionSyncEnabled());
    QVSyncUserDefaults::setAnnotationSyncEnabled(false);
    // Drops the shared instance, so the next reads must come from what was stored. Turning one
    // switch off has to leave the other on.
    NSUserDefaults::resetStandardUserDefaults();
    EXPECT_FALSE(QVSyncUserDefaults::isAnnotationSyncEnabled());
    EXPECT_TRUE(QVSyncUserDefaults::isCollectionSyncEnabled());
    // Keeps this test's shared instance from reaching the tests that run after it.
    NSUserDefaults::resetStandardUserDefaults();
}

}  // namespace
