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
#include <utility>
#include <vector>

#include "AppSettings.h"
#include "Dispatch/Dispatch.h"
#include "Foundation/NSJSONSerialization.h"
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

// Background work the process still has as `main` returns: a timer firing every millisecond, each
// firing parsing JSON on a thread of its own (the parser's first use on a thread asks the library for
// its implementation, a static object exit destroys). The shutdown at the end of `main` stops the
// timer and lets the workers go, so none of it runs once exit has begun.
std::atomic<uint64_t> exitWorkRuns{0};

void parseOnAThreadOfItsOwn() {
    std::thread([] {
        if (NSJSONSerialization::JSONObjectWithData_options_error(std::string_view(R"({"title": "Zed", "runs": [1, 2]})")))
            exitWorkRuns.fetch_add(1);
    }).join();
}

// Runs in the executable's own finalizers, after every exit handler and the libraries' static
// destructors: work that still ran then would advance the count (or die reading a destroyed object).
__attribute__((destructor)) void checkNoWorkRunsAfterExitBegan() {
    if (!std::getenv("MB_EXIT_WORK_CHILD")) return;
    const uint64_t before = exitWorkRuns.load();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    while (exitWorkRuns.load() == before && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    std::_Exit(exitWorkRuns.load() == before ? 0 : 5);
}

TEST(ExitTimeStateProcess, WorkWhenStartedByTheExitTest) {
    if (!std::getenv("MB_EXIT_WORK_CHILD")) GTEST_SKIP() << "only runs as the child of ExitTimeState";
    // Kept for the process's life: only the shutdown stops it.
    const dispatch_source_t& timer =
        *new dispatch_source_t(dispatch_source_create(DISPATCH_SOURCE_TYPE_TIMER, 0, 0, dispatch_get_global_queue(0, 0)));
    dispatch_source_set_timer(timer, DISPATCH_TIME_NOW, 1000000, 0);
    dispatch_source_set_event_handler(timer, [] { parseOnAThreadOfItsOwn(); });
    dispatch_resume(timer);
    while (exitWorkRuns.load() < 3) std::this_thread::yield();
    // The test returns with the timer still running; main's shutdown must end it.
}

class ExitTimeState : public TemporaryDirectoryTest {
protected:
    // Runs one test of this program in a process of its own, with `marker` set; answers its exit
    // status (128 + the signal when one ended it) and its error output.
    std::pair<int, std::string> runChild(const char* test, const char* marker) {
        std::vector<std::string> environment;
        for (char** e = environ; *e; ++e) environment.emplace_back(*e);
        environment.emplace_back(std::string(marker) + "=1");
        std::vector<char*> envp;
        for (auto& e : environment) envp.push_back(e.data());
        envp.push_back(nullptr);
        const std::string errPath = pathFor("err.txt");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        std::string program = "/proc/self/exe";
        std::string filter = std::string("--gtest_filter=") + test;
        char* argv[] = {program.data(), filter.data(), nullptr};
        pid_t pid = 0;
        const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) return {-1, "cannot start the child"};
        // A bound, so that a hung child fails the test instead of hanging it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        int status = 0;
        while (waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                return {-1, "the child did not finish"};
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        std::ifstream in(errPath);
        std::stringstream err;
        err << in.rdbuf();
        return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), err.str()};
    }
};

TEST_F(ExitTimeState, ThreadsStillReadingSharedStateWhileTheProcessExitsReadLiveObjects) {
    // 3: a value read during the exit was wrong; 4: the reader stopped reading; a signal: a sanitizer's report.
    const auto [status, err] = runChild("ExitTimeStateProcess.ReaderWhenStartedByTheExitTest", "MB_EXIT_READER_CHILD");
    EXPECT_EQ(status, 0) << err;
}

TEST_F(ExitTimeState, WorkStillScheduledWhenMainReturnsEndsBeforeExitDestroysStatics) {
    // 5: the work went on running during exit; a signal: it died there ("pure virtual method called").
    const auto [status, err] = runChild("ExitTimeStateProcess.WorkWhenStartedByTheExitTest", "MB_EXIT_WORK_CHILD");
    EXPECT_EQ(status, 0) << err;
}

}  // namespace
