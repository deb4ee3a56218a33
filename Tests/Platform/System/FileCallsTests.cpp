#include "System/FileCalls.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "Support/FailingFileCalls.h"
#include "Support/TemporaryDirectory.h"
#include "Support/TextOfFile.h"

namespace fs = std::filesystem;

namespace {

class FileCallsTest : public TemporaryDirectoryTest {};

}  // namespace

// Only "no such file" says nothing is there: a name on the way that is no folder (ENOTDIR) is
// something the path did not expect, and a call that failed otherwise says nothing of the file.
TEST_F(FileCallsTest, OnlyNoSuchFileIsAbsence) {
    for (const int error : {ENOTDIR, EIO, EMFILE, EACCES, ENOMEM, ELOOP}) EXPECT_FALSE(FileCalls::isAbsence(error)) << error;
    EXPECT_TRUE(FileCalls::isAbsence(ENOENT));
    std::ofstream(pathFor("file")) << "x";
    EXPECT_EQ(FileCalls::exists(pathFor("nothing")), false);
    EXPECT_EQ(FileCalls::exists(pathFor("file")), true);
    errno = 0;
    EXPECT_EQ(FileCalls::exists(pathFor("file/below")), std::nullopt);
    EXPECT_EQ(errno, ENOTDIR);
}

// A rename that cannot replace, made with a second name: when the first name cannot be removed the
// file stays where it was, under its one name, and the removal's failure is said.
TEST_F(FileCallsTest, ARenameByLinkingThatCannotRemoveTheFirstNameMovesNothing) {
    const std::string from = pathFor("from"), to = pathFor("to");
    std::ofstream(from) << "kept";
    {
        FailingFileCalls failing([&](FileCall call, const std::string& path) { return call == FileCall::Unlink && path == from ? EIO : 0; });
        errno = 0;
        EXPECT_EQ(FileCalls::renameExclusivelyByLinking(from, to), -1);
        EXPECT_EQ(errno, EIO);
    }
    EXPECT_EQ(textOfFile(from), "kept");
    EXPECT_FALSE(fs::exists(to));
    EXPECT_EQ(FileCalls::renameExclusivelyByLinking(from, to), 0);
    EXPECT_FALSE(fs::exists(from));
    EXPECT_EQ(textOfFile(to), "kept");
    std::ofstream(from) << "other";
    EXPECT_EQ(FileCalls::renameExclusivelyByLinking(from, to), -1);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(textOfFile(to), "kept");
}

// A listing that could not be made or read to its end is no empty folder.
TEST_F(FileCallsTest, AListingThatFailedIsNeverAnEmptyFolder) {
    fs::create_directories(pathFor("folder/sub"));
    std::ofstream(pathFor("folder/b")) << "";
    std::ofstream(pathFor("folder/a")) << "";
    EXPECT_EQ(FileCalls::list(pathFor("folder")), (std::vector<std::string>{"a", "b", "sub"}));
    EXPECT_EQ(FileCalls::list(pathFor("folder/sub")), std::vector<std::string>{});
    errno = 0;
    EXPECT_EQ(FileCalls::list(pathFor("missing")), std::nullopt);
    EXPECT_EQ(errno, ENOENT);
    for (const int failAt : {1, 2}) {
        SCOPED_TRACE("call " + std::to_string(failAt) + " failing");
        int seen = 0;
        FailingFileCalls failing([&](FileCall call, const std::string&) { return call == FileCall::List && ++seen == failAt ? EIO : 0; });
        errno = 0;
        EXPECT_EQ(FileCalls::list(pathFor("folder")), std::nullopt);
        EXPECT_EQ(errno, EIO);
    }
}
