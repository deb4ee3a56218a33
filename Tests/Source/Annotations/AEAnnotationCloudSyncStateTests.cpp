#include <gtest/gtest.h>

#include <cerrno>

#include "Annotations/AEAnnotationCloudSyncState.h"
#include "Foundation/NSData.h"
#include "Support/FailingOpens.h"
#include "Support/TemporaryDirectory.h"

// The bookkeeping of what was sent is kept when its file could not be opened (no descriptor left, a
// failing disk): the run goes on from nothing, and what it learns is not written over what earlier
// runs recorded while the file cannot be read; once it can, what the run learnt goes beside it.
TEST(AnnotationCloudSyncState, AFileThatCouldNotBeOpenedIsKeptAndWrittenToOnceItReads) {
    TemporaryDirectory folder;
    const std::string path = folder.pathFor("sync-state.plist");
    {
        auto state = std::make_shared<AEAnnotationCloudSyncState>(path, nullptr);
        auto processor = AEAnnotationCloudSyncProcessor::initWithDataSource(state);
        state->processor_setVersion_maxModificationDate_forAssetID_inKeyGroup(*processor, "v1", NSDate(100), "book-a", 1);
        EXPECT_EQ(state->unsavedReason(), std::nullopt);
    }
    const auto before = NSData::dataWithContentsOfFile(path);
    ASSERT_TRUE(before && !before->empty());

    for (const int error : {EMFILE, EIO}) {
        SCOPED_TRACE(error);
        ASSERT_TRUE(NSData::writeToFile_atomically(*before, path, true));
        std::shared_ptr<AEAnnotationCloudSyncState> state;
        std::shared_ptr<AEAnnotationCloudSyncProcessor> processor;
        {
            FailingOpens failing(path, error, 2);  // the first read, and the one before the record
            state = std::make_shared<AEAnnotationCloudSyncState>(path, nullptr);
            processor = AEAnnotationCloudSyncProcessor::initWithDataSource(state);
            ASSERT_EQ(failing.failed(), 1);
            EXPECT_EQ(state->processor_versionForAssetID_inKeyGroup(*processor, "book-a", 1), std::nullopt);
            state->processor_setVersion_maxModificationDate_forAssetID_inKeyGroup(*processor, "v7", NSDate(200), "book-b", 1);
            EXPECT_EQ(failing.failed(), 2);
            EXPECT_EQ(state->processor_versionForAssetID_inKeyGroup(*processor, "book-b", 1), "v7");
            EXPECT_NE(state->unsavedReason(), std::nullopt);
        }
        EXPECT_EQ(NSData::dataWithContentsOfFile(path), before);
        // The next record reads the file: both runs' bookkeeping is kept.
        state->processor_setVersion_maxModificationDate_forAssetID_inKeyGroup(*processor, "v2", std::nullopt, "book-c", 0);
        EXPECT_EQ(state->unsavedReason(), std::nullopt);
        auto reread = std::make_shared<AEAnnotationCloudSyncState>(path, nullptr);
        auto rereadProcessor = AEAnnotationCloudSyncProcessor::initWithDataSource(reread);
        EXPECT_EQ(reread->processor_versionForAssetID_inKeyGroup(*rereadProcessor, "book-a", 1), "v1");
        EXPECT_EQ(reread->processor_versionForAssetID_inKeyGroup(*rereadProcessor, "book-b", 1), "v7");
        EXPECT_EQ(reread->processor_versionForAssetID_inKeyGroup(*rereadProcessor, "book-c", 0), "v2");
    }
}

// A damaged file (cut short, not a property list, no dictionary) starts the bookkeeping afresh, as a
// missing one does, but is first kept aside, beside any copy kept earlier, never written over.
TEST(AnnotationCloudSyncState, ADamagedFileIsKeptAsideAndTheBookkeepingStartsAfresh) {
    TemporaryDirectory folder;
    const std::string path = folder.pathFor("sync-state.plist");
    const std::string damaged[] = {"<?xml version=\"1.0\"?><plist><dict><key>1</key>", "not a property list",
                                   "<plist><array/></plist>"};
    for (size_t i = 0; i < std::size(damaged); ++i) {
        SCOPED_TRACE(damaged[i]);
        const Value::Data bytes(damaged[i].begin(), damaged[i].end());
        ASSERT_TRUE(NSData::writeToFile_atomically(damaged[i], path, true));
        auto state = std::make_shared<AEAnnotationCloudSyncState>(path, nullptr);
        auto processor = AEAnnotationCloudSyncProcessor::initWithDataSource(state);
        const std::string aside = path + ".corrupt" + (i == 0 ? "" : "-" + std::to_string(i));
        EXPECT_EQ(NSData::dataWithContentsOfFile(aside), bytes);
        state->processor_setVersion_maxModificationDate_forAssetID_inKeyGroup(*processor, "v1", NSDate(100), "book-a", 1);
        EXPECT_EQ(state->unsavedReason(), std::nullopt);
        auto reread = std::make_shared<AEAnnotationCloudSyncState>(path, nullptr);
        auto rereadProcessor = AEAnnotationCloudSyncProcessor::initWithDataSource(reread);
        EXPECT_EQ(reread->processor_versionForAssetID_inKeyGroup(*rereadProcessor, "book-a", 1), "v1");
    }
}
