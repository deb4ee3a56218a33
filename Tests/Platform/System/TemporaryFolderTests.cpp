#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Support/OnlyThread.h"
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

// Whether a running process has `text` as one of its arguments (the helper that removes a folder has
// the folder's path).
bool aProcessHasArgument(const std::string& text) {
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator("/proc", ignored)) {
        std::ifstream file(entry.path() / "cmdline", std::ios::binary);
        std::string argument;
        while (std::getline(file, argument, '\0'))
            if (argument == text) return true;
    }
    return false;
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

// A child forked without exec that calls exit() leaves its parent's folder alone; a TMPDIR that is
// not there is said and the machine's temporary folder is used.
TEST(TemporaryFolder, AForkedChildsExitOrAMissingTmpdirLeavesTheProgramItsFolder) {
    for (const std::string ending : {"fork-exit", "missing TMPDIR"}) {
        SCOPED_TRACE(ending);
        const TemporaryDirectory machine;
        const std::string tmpdir = ending == "missing TMPDIR" ? machine.pathFor("not there") : machine.path();
        TestChildProcess child("TemporaryFolderChild.MakesAFolderAndEnds",
                               {"TMPDIR=" + tmpdir, "MB_TEST_TEMPORARY_FOLDER_ENDING=" + ending});
        ASSERT_TRUE(child.started());
        EXPECT_EQ(child.wait(), 0);
        EXPECT_TRUE(waitUntil([&] { return fs::is_empty(machine.path()); })) << "left: " << entries(machine.path());
    }
}

// Once the program's folder has been removed, what takes its name (another's folder, a link to one) is
// neither removed nor changed by the helper when the program then ends.
TEST(TemporaryFolder, TheHelperLeavesWhatTookTheFoldersNameAlone) {
    const TemporaryDirectory elsewhere;
    fs::create_directories(elsewhere.pathFor("theirs/locked"));
    ASSERT_EQ(::chmod(elsewhere.pathFor("theirs/locked").c_str(), 0500), 0);
    for (const std::string ending : {"replaced by a folder", "replaced by a link"}) {
        SCOPED_TRACE(ending);
        const TemporaryDirectory machine;
        TestChildProcess child("TemporaryFolderChild.MakesAFolderAndEnds",
                               {"TMPDIR=" + machine.path(), "MB_TEST_TEMPORARY_FOLDER_ENDING=" + ending,
                                "MB_TEST_TEMPORARY_FOLDER_OTHER=" + elsewhere.pathFor("theirs")});
        ASSERT_TRUE(child.started());
        child.wait();
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(machine.path())) names.push_back(entry.path().string());
        ASSERT_EQ(names.size(), 1u) << "what took the name was removed: " << entries(machine.path());
        ASSERT_TRUE(waitUntil([&] { return !aProcessHasArgument(names[0]); })) << "the helper did not end";
        EXPECT_TRUE(fs::exists(fs::symlink_status(names[0])));
        EXPECT_TRUE(fs::exists(elsewhere.pathFor("theirs/locked")));
        EXPECT_EQ(fs::status(elsewhere.pathFor("theirs/locked")).permissions() & fs::perms::owner_all,
                  fs::perms::owner_read | fs::perms::owner_exec);
        if (ending == "replaced by a folder") {
            EXPECT_TRUE(fs::exists(names[0] + "/file"));
        }
    }
}

// The child of the tests above (it skips itself in a whole run).
TEST(TemporaryFolderChild, MakesAFolderAndEnds) {
    const char* ending = std::getenv("MB_TEST_TEMPORARY_FOLDER_ENDING");
    if (!ending) GTEST_SKIP() << "run by TemporaryFolder.IsRemovedHoweverTheProgramEnds";
    const std::string how = ending;
    if (how == "missing TMPDIR") {
        EXPECT_EQ(TemporaryFolder::forProcess().rfind("/tmp/", 0), 0u) << TemporaryFolder::forProcess();
        EXPECT_TRUE(fs::is_directory(TemporaryFolder::forProcess()));
        return;
    }
    if (how == "replaced by a folder" || how == "replaced by a link") {
        const std::string mine = TemporaryFolder::forProcess();
        TemporaryFolder::remove(mine);
        if (how == "replaced by a link") {
            fs::create_directory_symlink(std::getenv("MB_TEST_TEMPORARY_FOLDER_OTHER"), mine);
        } else {
            fs::create_directory(mine);
            std::ofstream(mine + "/file") << "theirs";
        }
        ::raise(SIGKILL);
    }
    const TemporaryFolder folder("child");
    std::ofstream(folder.pathFor("file")) << "x";
    if (how == "fork-exit") {
        // The child runs the exit handlers, which take locks.
        ASSERT_TRUE(onlyThreadOfProcess()) << "another thread runs: the forked child could hang on its lock";
        const pid_t forked = ::fork();
        if (forked == 0) std::exit(0);
        ASSERT_GT(forked, 0);
        ::waitpid(forked, nullptr, 0);
        EXPECT_TRUE(fs::exists(folder.pathFor("file"))) << "the forked child's exit removed the folder";
        return;
    }
    if (how == "abort") std::abort();
    if (how == "exception") throw std::runtime_error("nobody catches this");
    if (how == "SIGTERM") ::raise(SIGTERM);
    if (how == "SIGKILL")
        for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}
