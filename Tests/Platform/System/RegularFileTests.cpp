#include "System/RegularFile.h"
#include "System/FileCalls.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Foundation/NSData.h"
#include "Support/HostileFiles.h"
#include "Support/TemporaryDirectory.h"

// What a person or another program may put where a file is read: each refused at once with the reason
// (and the error a caller reports), by the check alone and by the open; a good file is opened and read.
TEST(RegularFile, RefusesWhatIsNoRegularFileWithinTheLimitAndReadsAGoodOne) {
    TemporaryDirectory folder;
    const std::string path = folder.pathFor("file");
    struct Case {
        const char* name;
        std::function<void()> place;
        RegularFile::Refusal refusal;
        int error;
    };
    const std::vector<Case> cases = {
        {"missing", [] {}, RegularFile::Refusal::Missing, ENOENT},
        {"pipe", [&] { placeHostileFile(HostileFile::Pipe, path); }, RegularFile::Refusal::NotRegular, EINVAL},
        {"link to an endless file", [&] { placeHostileFile(HostileFile::LinkToZero, path); }, RegularFile::Refusal::NotRegular, EINVAL},
        {"folder", [&] { placeHostileFile(HostileFile::Folder, path); }, RegularFile::Refusal::NotRegular, EISDIR},
        {"sparse file over the limit", [&] { placeHostileFile(HostileFile::Sparse, path); }, RegularFile::Refusal::TooLarge, EFBIG},
        {"good file", [&] { ASSERT_TRUE(NSData::writeToFile_atomically(std::string_view("contents"), path, true)); },
         RegularFile::Refusal::None, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(path);
        c.place();
        const auto verdict = RegularFile::check(path, 1 << 20);
        EXPECT_EQ(verdict.refusal, c.refusal);
        EXPECT_EQ(verdict.error, c.error);
        RegularFile file;
        EXPECT_TRUE(endsWithoutWaiting(path, [&] { file = RegularFile::open(path, 1 << 20); }));
        EXPECT_EQ(file.refusal(), c.refusal);
        EXPECT_EQ(file.error(), c.error);
        EXPECT_EQ(file.isOpen(), c.refusal == RegularFile::Refusal::None);
        if (file.isOpen()) {
            EXPECT_EQ(file.size(), 8u);
            char bytes[16] = {};
            EXPECT_EQ(file.read(3, bytes, sizeof bytes), 5);
            EXPECT_EQ(std::string(bytes), "tents");
            // Moved, the descriptor goes with it.
            const int fd = file.descriptor();
            RegularFile moved = std::move(file);
            EXPECT_EQ(moved.descriptor(), fd);
            EXPECT_FALSE(file.isOpen());  // NOLINT(bugprone-use-after-move)
        }
    }
}

// Something is kept aside under the first free name of "NAME", "NAME-1", "NAME-2"...; a file system
// that answers "exists" for every name gets a refusal after a bounded number, never a loop for good.
TEST(FileCallsKeepAside, TakesTheFirstFreeNameAndGivesUpAfterABoundedNumber) {
    std::vector<std::string> tried;
    auto taken = FileCalls::keepAside("a.corrupt", [&](const std::string& name) {
        tried.push_back(name);
        return tried.size() < 3 ? EEXIST : 0;
    });
    ASSERT_TRUE(taken);
    EXPECT_EQ(*taken, "a.corrupt-2");
    EXPECT_EQ(tried, (std::vector<std::string>{"a.corrupt", "a.corrupt-1", "a.corrupt-2"}));

    size_t calls = 0;
    errno = 0;
    EXPECT_FALSE(FileCalls::keepAside("a.corrupt", [&](const std::string&) {
        ++calls;
        return EEXIST;
    }));
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(calls, static_cast<size_t>(FileCalls::kAsideNames) + 1);
}
