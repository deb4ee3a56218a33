/*
 * Checks that ending the process waits for a directory watcher's handler that is still running.
 * The parent test starts the second test in a child process, where the handler is held on a
 * condition variable while another thread begins the shutdown.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Foundation/DirectoryChangeWatcher.h"
#include "Support/TemporaryDirectory.h"
#include "Support/TestChildProcess.h"
#include "System/ProcessShutdown.h"

namespace {

constexpr auto kLimit = std::chrono::seconds(20);

// Ending the process is once per process: the child test below does it in a process of its own.
TEST(DirectoryChangeWatcher, TheProcessEndWaitsForAHandlerUnderWay) {
    TestChildProcess child("DirectoryChangeWatcherProcess.EndsWithTheProcess", {"MB_WATCHER_END_CHILD=1"});
    ASSERT_TRUE(child.started());
    EXPECT_EQ(child.wait(), 0);
}

TEST(DirectoryChangeWatcherProcess, EndsWithTheProcess) {
    if (!std::getenv("MB_WATCHER_END_CHILD")) GTEST_SKIP() << "run in a process of its own by the test above";
    TemporaryDirectory folder;
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false, released = false;
    std::atomic<int> calls{0};
    std::atomic<bool> finished{false};
    // Blocks until the test releases it, so the handler is certain to be under way when the
    // shutdown begins. The finished flag is set only after that.
    DirectoryChangeWatcher watcher(folder.path(), [&](const std::vector<std::string>&) {
        ++calls;
        std::unique_lock lock(mutex);
        entered = true;
        changed.notify_all();
        changed.wait(lock, [&] { return released; });
        finished = true;
    });
    ASSERT_TRUE(watcher.isWatching());
    std::ofstream(folder.pathFor("first")) << "x";
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, kLimit, [&] { return entered; }));
    }

    // The end begins while the handler runs: it waits for the handler before going on.
    std::atomic<bool> finishedWhenEnded{false}, ended{false};
    // Needs its own thread: the call is expected to block until the handler returns, and this
    // thread has to release the handler.
    std::thread ending([&] {
        ended = ProcessShutdown::run(kLimit);
        finishedWhenEnded = finished.load();
    });
    const auto deadline = std::chrono::steady_clock::now() + kLimit;
    while (!ProcessShutdown::started() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    {
        // Released only after the shutdown has started or the deadline has passed; earlier, the
        // handler could finish first and the wait would go untested.
        std::lock_guard lock(mutex);
        released = true;
    }
    changed.notify_all();
    ending.join();
    EXPECT_TRUE(ended);
    EXPECT_TRUE(finishedWhenEnded);
    EXPECT_EQ(calls, 1);
}

}  // namespace
