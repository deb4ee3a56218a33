#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "AppSettings.h"
#include "Foundation/NSLocale.h"
#include "Foundation/NSString.h"
#include "Foundation/NSTimeZone.h"
#include "Support/TemporaryDirectory.h"

extern char** environ;

namespace {

// Threads the program does not join (builder threads, URL loaders, timers) go on running while the
// process exits, and read the settings they always read. What they read must still be alive then.

// Heap-held values (longer than a short string's inline buffer), so that reading one freed is caught.
constexpr char kContentHost[] = "http://127.0.0.1:54321";
const std::vector<std::string> kLanguages{"en-US", "fr-CA", "de-DE"};

std::atomic<uint64_t> exitReads{0};
std::atomic<bool> exitReadWrong{false};

void readSharedStateForever() {
    for (;;) {
        const bool right = AppSettings::contentHostRoot() == kContentHost &&
                           NSTimeZone::defaultTimeZone()->name() == "America/Los_Angeles" &&
                           NSLocale::preferredLanguages() == kLanguages &&
                           // Keys and bodies are checked as text on such threads too.
                           NSString::isValidUTF8(std::string(kContentHost) + "/caf\xC3\xA9");
        if (!right) exitReadWrong = true;
        exitReads.fetch_add(1);
    }
}

// Registered before the state is made, so exit runs it after every destructor registered later:
// the reader must go on reading right values while the process has torn its statics down.
void awaitReadsAfterStaticDestruction() {
    const uint64_t before = exitReads.load();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (exitReads.load() < before + 200 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    std::_Exit(exitReads.load() < before + 200 ? 4 : exitReadWrong ? 3 : 0);
}

// Run by the test below in a process of its own.
TEST(ExitTimeStateProcess, ReaderWhenStartedByTheExitTest) {
    if (!std::getenv("MB_EXIT_READER_CHILD")) GTEST_SKIP() << "only runs as the child of ExitTimeState";
    std::atexit(awaitReadsAfterStaticDestruction);
    ASSERT_TRUE(AppSettings::setContentHostRoot(kContentHost));
    NSTimeZone::setDefaultTimeZone(NSTimeZone::timeZoneWithName("America/Los_Angeles"));
    NSLocale::setPreferredLanguages(kLanguages);
    std::thread(readSharedStateForever).detach();
    while (exitReads.load() == 0) std::this_thread::yield();
    std::exit(0);
}

class ExitTimeState : public TemporaryDirectoryTest {};

TEST_F(ExitTimeState, ThreadsStillReadingSharedStateWhileTheProcessExitsReadLiveObjects) {
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) environment.emplace_back(*e);
    environment.emplace_back("MB_EXIT_READER_CHILD=1");
    std::vector<char*> envp;
    for (auto& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string errPath = pathFor("err.txt");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::string program = "/proc/self/exe";
    std::string filter = "--gtest_filter=ExitTimeStateProcess.ReaderWhenStartedByTheExitTest";
    char* argv[] = {program.data(), filter.data(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    // A bound, so that a hung child fails the test instead of hanging it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            FAIL() << "the child did not finish";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::ifstream in(errPath);
    std::stringstream err;
    err << in.rdbuf();
    // 3: a value read during the exit was wrong; 4: the reader stopped reading; a signal: a sanitizer's report.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "status " << (WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status)) << "\n" << err.str();
}

}  // namespace
