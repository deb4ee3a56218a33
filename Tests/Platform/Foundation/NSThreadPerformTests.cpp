/*
 * Exercises running a block on a chosen thread. LoopThread supplies a thread whose run loop keeps
 * turning, so posted blocks have somewhere to run; the other tests use threads whose blocks do not
 * turn a loop, and check what a waiting call does there. Results go into plain variables captured
 * by reference, so they are read after a lock, a waiting call or a join has ordered the two
 * threads.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

#include "Foundation/NSRunLoop.h"
#include "Foundation/NSThread.h"

namespace {

// A thread that runs its run loop until told to stop.
class LoopThread {
public:
    // Returns once the new thread has added its input source and set running_, or after five
    // seconds, so a block posted by the caller normally finds a loop ready for it.
    LoopThread() {
        thread_ = NSThread::threadWithBlock([this] {
            auto loop = NSRunLoop::currentRunLoop();
            // A Foundation run loop without sources returns from runMode at once, which would turn
            // the loop below into a busy spin.
            loop->addInputSource();
            {
                std::lock_guard lock(mutex_);
                running_ = true;
                changed_.notify_all();
            }
            while (!stop_) loop->runMode_beforeDate(NSDefaultRunLoopMode, NSDate::dateWithTimeIntervalSinceNow(1));
            loop->removeInputSource();
        });
        thread_->start();
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(5), [this] { return running_; });
    }
    // stop_ is set before the empty block is posted, so the woken loop sees it at its next check
    // instead of after runMode's limit of one second. The wait for isFinished follows because the
    // thread's block still uses this object's members.
    ~LoopThread() {
        stop_ = true;
        NSThread::performOnThread(thread_, [] {}, false);  // wakes the loop
        const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!thread_->isFinished() && std::chrono::steady_clock::now() < bound) std::this_thread::yield();
    }
    const std::shared_ptr<NSThread>& thread() const { return thread_; }

private:
    std::shared_ptr<NSThread> thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool running_ = false;
    std::atomic<bool> stop_{false};
};

TEST(NSThreadPerform, BlocksRunOnTheThreadsLoopInOrderAndWaitingReturnsAfterTheBlock) {
    LoopThread loop;
    std::mutex mutex;
    std::vector<std::string> seen;
    for (int i = 0; i < 3; ++i) {
        // The index is captured by copy because the block may run after this iteration has ended.
        NSThread::performOnThread(loop.thread(), [&, i] {
            std::lock_guard lock(mutex);
            seen.push_back(std::to_string(i) + (NSThread::currentThread() == loop.thread() ? " there" : " elsewhere"));
        }, false);
    }
    bool ranThere = false;
    // Posted behind the three blocks above, so with order kept its return also means that seen is
    // complete.
    NSThread::performOnThread(loop.thread(), [&] { ranThere = NSThread::currentThread() == loop.thread(); }, true);
    EXPECT_TRUE(ranThere);  // the wait returned only after the block ran
    std::lock_guard lock(mutex);
    EXPECT_EQ(seen, (std::vector<std::string>{"0 there", "1 there", "2 there"}));
}

TEST(NSThreadPerform, WaitingOnTheCurrentThreadRunsInlineAndAnEndedThreadRunsNothing) {
    int ran = 0;
    std::shared_ptr<NSThread> worker = NSThread::threadWithBlock([&] {
        NSThread::performOnThread(NSThread::currentThread(), [&] { ++ran; }, true);
    });
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    // This second thread polls for the worker's end, so the test itself can wait on a condition
    // with a limit.
    auto finishing = NSThread::threadWithBlock([&] {
        worker->start();
        while (!worker->isFinished()) std::this_thread::yield();
        std::lock_guard lock(mutex);
        done = true;
        ended.notify_all();
    });
    finishing->start();
    std::unique_lock lock(mutex);
    ASSERT_TRUE(ended.wait_for(lock, std::chrono::seconds(5), [&] { return done; }));
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(worker->runLoop(), nullptr);
    NSThread::performOnThread(worker, [&] { ++ran; }, true);  // returns at once
    EXPECT_EQ(ran, 1);
}

TEST(NSThreadPerform, AWaitEndsWhenTheThreadEndsWithoutRunningItsLoop) {
    std::mutex mutex;
    std::condition_variable changed;
    bool release = false;
    auto idle = NSThread::threadWithBlock([&] {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, std::chrono::seconds(5), [&] { return release; });
    });
    idle->start();
    bool ran = false;
    // The waiter may post before or after idle ends. Either way the call has to return and the
    // block must not run, since idle does not turn a loop.
    auto waiter = std::thread([&] { NSThread::performOnThread(idle, [&] { ran = true; }, true); });
    {
        std::lock_guard lock(mutex);
        release = true;
        changed.notify_all();
    }
    waiter.join();  // the thread ended and dropped the block
    EXPECT_FALSE(ran);
}

}  // namespace
