#include <gtest/gtest.h>

#include <cerrno>

#include "Annotations/AEAnnotationCloudSyncState.h"
#include "Foundation/NSData.h"
#include "Support/FailingOpens.h"
#include "Support/TemporaryDirectory.h"

// The bookkeeping of what was sent is kept when its file could not be opened (no descriptor left, a
// failing disk): the run goes on from nothing, and what it learns is not written over what earlier
// runs recorded.
TEST(AnnotationCloudSyncState, AFileThatCouldNotBeOpenedIsKeptAsItIsAndNotWrittenOver) {
    TemporaryDirectory folder;
    const std::string path = folder.pathFor("sync-state.plist");
    {
        auto state = std::make_shared<AEAnnotationCloudSyncState>(path, nullptr);
        auto processor = AEAnnotationCloudSyncProcessor::initWithDataSource(state);
        state->processor_setVersion_maxModificationDate_forAssetID_inKeyGroup(*processor, "v1", NSDate(100), "book-a", 1);
    }
    const auto before = NSData::dataWithContentsOfFile(path);
    ASSERT_TRUE(before && !before->empty());

    for (const int error : {EMFILE, EIO}) {
        SCOPED_TRACE(error);
        {
            FailingOpens failing(path, error);
            auto state = std::make_shared<AEAnnotationCloudSyncState>(path, nullptr);
            ASSERT_EQ(failing.failed(), 1);
            auto processor = AEAnnotationCloudSyncProcessor::initWithDataSource(state);
            EXPECT_EQ(state->processor_versionForAssetID_inKeyGroup(*processor, "book-a", 1), std::nullopt);
            state->processor_setVersion_maxModificationDate_forAssetID_inKeyGroup(*processor, "v7", NSDate(200), "book-b", 1);
            EXPECT_EQ(state->processor_versionForAssetID_inKeyGroup(*processor, "book-b", 1), "v7");
        }
        EXPECT_EQ(NSData::dataWithContentsOfFile(path), before);
        auto state = std::make_shared<AEAnnotationCloudSyncState>(path, nullptr);
        auto processor = AEAnnotationCloudSyncProcessor::initWithDataSource(state);
        EXPECT_EQ(state->processor_versionForAssetID_inKeyGroup(*processor, "book-a", 1), "v1");
    }
}
