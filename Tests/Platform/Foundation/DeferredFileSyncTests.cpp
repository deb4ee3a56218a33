/*
 * Writes files with an atomic replace whose sync to disk is put off, then flushes the shared queue
 * and checks that nothing is left pending. The contents must be readable before the flush as well
 * as after it. The queue belongs to the whole process, so the tests flush it themselves before
 * they trust its count.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "Foundation/DeferredFileSync.h"
#include "Foundation/NSData.h"
#include "Support/TemporaryDirectory.h"
#include "Support/TextOfFile.h"

namespace {

using DeferredFileSyncTest = TemporaryDirectoryTest;

// Counts each direct entry of the folder, so a leftover temporary file would raise the result.
size_t entriesIn(const std::string& folder) {
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++count;
    return count;
}

}  // namespace

TEST_F(DeferredFileSyncTest, AReplacementIsReadAtOnceAndMadeDurableLater) {
    const std::string path = pathFor("list.archive");
    ASSERT_TRUE(NSData::writeToFile_atomically(std::string_view("old"), path, true));
    ::chmod(path.c_str(), 0600);

    ASSERT_TRUE(NSData::writeToFile_atomicallySyncingLater(std::string_view("new contents"), path));
    // Readers see the new bytes before any sync, and no temporary file is left beside them.
    EXPECT_EQ(textOfFile(path), "new contents");
    EXPECT_EQ(entriesIn(temporaryPath()), 1u);
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);  // a replaced file keeps its permissions

    DeferredFileSync::shared().flush();
    EXPECT_EQ(DeferredFileSync::shared().pendingCount(), 0u);
    EXPECT_EQ(textOfFile(path), "new contents");
}

TEST_F(DeferredFileSyncTest, AFailedWriteLeavesTheOldFileAndNothingToSync) {
    const std::string path = pathFor("kept");
    ASSERT_TRUE(NSData::writeToFile_atomically(std::string_view("old"), path, true));
    // Empties the shared queue first, so that the zero below speaks for the failed write alone.
    DeferredFileSync::shared().flush();

    NSError error;
    // The parent folder "missing" was never created, so the write cannot succeed, and it must not
    // leave an entry in the queue.
    EXPECT_FALSE(NSData::writeToFile_atomicallySyncingLater(std::string_view("x"), pathFor("missing/file"), &error));
    EXPECT_EQ(error.code, 512);
    EXPECT_EQ(DeferredFileSync::shared().pendingCount(), 0u);
    EXPECT_EQ(textOfFile(path), "old");
}

TEST_F(DeferredFileSyncTest, FilesWrittenFromManyThreadsAreFlushedTogetherEvenWhenSomeAreGone) {
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t) {
        writers.emplace_back([this, t] {
            for (int i = 0; i < 25; ++i) {
                const std::string path = pathFor("file-" + std::to_string(t) + "-" + std::to_string(i));
                EXPECT_TRUE(NSData::writeToFile_atomicallySyncingLater(std::to_string(i), path));
            }
        });
    }
    for (auto& writer : writers) writer.join();
    // One removed before its batch runs: skipped, not an error.
    std::filesystem::remove(pathFor("file-0-0"));
    DeferredFileSync::shared().flush();
    EXPECT_EQ(DeferredFileSync::shared().pendingCount(), 0u);
    // Four threads with 25 files each make 100, less the one removed. A flush that brought the
    // removed file back would give 100.
    EXPECT_EQ(entriesIn(temporaryPath()), 99u);
    EXPECT_EQ(textOfFile(pathFor("file-3-24")), "24");
}
