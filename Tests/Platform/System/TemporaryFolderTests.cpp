#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "Support/TemporaryDirectory.h"
#include "Support/TestChildProcess.h"
#include "System/TemporaryFolder.h"

namespace {

namespace fs = std::filesystem;

// Whether `folder` holds a regular file anywhere below it.
bool holdsAFile(const std::string& folder) {
    std::error_code ignored;
    for (auto it = fs::recursive_directory_iterator(folder, ignored); it != fs::recursive_directory_iterator(); it.increment(ignored))
        if (it->is_regular_file(ignored)) return true;
    return false;
}

// What is in `folder`, for a failure's message.
std::string entries(const std::string& folder) {
    std::string names;
    std::error_code ignored;
    for (auto it = fs::recursive_directory_iterator(folder, ignored); it != fs::recursive_directory_iterator(); it.increment(ignored))
        names += it->path().string() + " ";
    return names;
}

// Waits, up to a minute, until `done` holds.
template <class Condition>
bool waitUntil(Condition done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

}  // namespace

TEST(TemporaryFolder, IsMadeInTheProcessFolderAndRemovedWithWhatItHoldsReadOnlyOrNot) {
    std::string path;
    {
        const TemporaryFolder folder("kept");
        path = folder.path();
        EXPECT_EQ(fs::path(path).parent_path(), fs::path(TemporaryFolder::forProcess()));
        EXPECT_EQ(fs::path(path).filename().string().rfind("kept-", 0), 0u) << path;
        fs::create_directories(folder.pathFor("locked/inner"));
        std::ofstream(folder.pathFor("locked/inner/file")) << "x";
        ASSERT_EQ(::chmod(folder.pathFor("locked/inner").c_str(), 0500), 0);
        ASSERT_EQ(::chmod(folder.pathFor("locked").c_str(), 0500), 0);
    }
    EXPECT_FALSE(fs::exists(path)) << path;
}

// However a program ends, its temporary folders are gone after it: returning from main (a failed test
// or benchmark ends so too), an abort (a failed check, a sanitizer's report, an exception nobody
// caught), a signal, and SIGKILL from a time-out, which no handler inside the process sees.
TEST(TemporaryFolder, IsRemovedHoweverTheProgramEnds) {
    for (const std::string ending : {"return", "abort", "exception", "SIGTERM", "SIGKILL"}) {
        SCOPED_TRACE(ending);
        const TemporaryDirectory machine;  // stands for the machine's temporary folder
        TestChildProcess child("TemporaryFolderChild.MakesAFolderAndEnds",
                               {"TMPDIR=" + machine.path(), "MB_TEST_TEMPORARY_FOLDER_ENDING=" + ending});
        ASSERT_TRUE(child.started());
        if (ending == "SIGKILL") {
            ASSERT_TRUE(waitUntil([&] { return holdsAFile(machine.path()); })) << "the child made no file";
            EXPECT_TRUE(child.kill());
        } else {
            child.wait();
        }
        EXPECT_TRUE(waitUntil([&] { return fs::is_empty(machine.path()); })) << "left: " << entries(machine.path());
    }
}

// The child of the test above (it skips itself in a whole run).
TEST(TemporaryFolderChild, MakesAFolderAndEnds) {
    const char* ending = std::getenv("MB_TEST_TEMPORARY_FOLDER_ENDING");
    if (!ending) GTEST_SKIP() << "run by TemporaryFolder.IsRemovedHoweverTheProgramEnds";
    const TemporaryFolder folder("child");
    std::ofstream(folder.pathFor("file")) << "x";
    const std::string how = ending;
    if (how == "abort") std::abort();
    if (how == "exception") throw std::runtime_error("nobody catches this");
    if (how == "SIGTERM") ::raise(SIGTERM);
    if (how == "SIGKILL")
        for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}
