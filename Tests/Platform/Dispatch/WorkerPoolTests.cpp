#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "Dispatch/Dispatch.h"
#include "Dispatch/WorkerPool.h"
#include "Foundation/NSRunLoop.h"
#include "Support/FailingThreadStarts.h"
#include "Support/TestChildProcess.h"

namespace {

// With its only worker held up, a pool collects jobs in every band; once free, it takes them
// highest band first and in order within a band.
TEST(WorkerPool, ServesHigherBandsFirst) {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    bool holding = false;
    std::vector<int> order;
    {
        WorkerPool pool(1);
        pool.submit(1, [&] {
            std::unique_lock lock(mutex);
            holding = true;
            changed.notify_all();
            changed.wait(lock, [&] { return open; });
        });
        {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return holding; });
        }
        for (int band : {3, 2, 1, 0, 3, 0}) {
            pool.submit(band, [&, band] {
                std::lock_guard lock(mutex);
                order.push_back(band);
            });
        }
        {
            std::lock_guard lock(mutex);
            open = true;
            changed.notify_all();
        }
    }  // the pool's destruction waits for its jobs
    EXPECT_EQ(order, (std::vector<int>{0, 0, 1, 2, 3, 3}));
}

// Idle means nothing queued and nothing running, so a job that queues a follow-up keeps the pool
// busy until the follow-up is done; a job still running makes the wait time out.
TEST(WorkerPool, WaitsUntilChainsOfJobsAreDone) {
    WorkerPool pool(2);
    std::atomic<int> done{0};
    std::atomic<bool> open{false};
    for (int i = 0; i < 8; ++i) {
        pool.submit(i % WorkerPool::kBands, [&] {
            pool.submit(3, [&] {
                pool.submit(0, [&] { ++done; });
                ++done;
            });
            ++done;
        });
    }
    EXPECT_TRUE(pool.waitUntilIdle(std::chrono::seconds(20)));
    EXPECT_EQ(done.load(), 24);

    pool.submit(1, [&] {
        while (!open) std::this_thread::yield();
    });
    EXPECT_FALSE(pool.waitUntilIdle(std::chrono::milliseconds(50)));
    open = true;
    EXPECT_TRUE(pool.waitUntilIdle(std::chrono::seconds(20)));
}

// A worker within the pool's target count waits for work with no time-out: an idle process's
// workers do not wake to see whether they are spare (here the spare time is 1 ms, so a worker that
// waited with it would wake about 200 times while the test waits). One worker, so that a job's
// wake-up never finds its job taken by another.
TEST(WorkerPool, IdleWorkersWithinTheTargetSleep) {
    std::mutex mutex;
    std::condition_variable changed;
    int wakeUps = 0;
    WorkerPool pool(1, std::chrono::milliseconds(1), [&] {
        std::lock_guard lock(mutex);
        ++wakeUps;
        changed.notify_all();
    });
    std::atomic<int> done{0};
    for (int i = 0; i < 4; ++i) pool.submit(i % WorkerPool::kBands, [&] { ++done; });
    ASSERT_TRUE(pool.waitUntilIdle(std::chrono::seconds(20)));
    {
        std::unique_lock lock(mutex);
        EXPECT_FALSE(changed.wait_for(lock, std::chrono::milliseconds(200), [&] { return wakeUps > 0; }))
            << wakeUps << " wake-ups of idle workers";
    }
    // Work still wakes them.
    pool.submit(0, [&] { ++done; });
    EXPECT_TRUE(pool.waitUntilIdle(std::chrono::seconds(20)));
    EXPECT_EQ(done.load(), 5);
}

// Jobs counted as done by a pool's workers, for a test to wait on with a time-out.
struct PoolJobsDone {
    std::mutex mutex;
    std::condition_variable changed;
    int done = 0;

    std::function<void()> job() {
        return [this] {
            std::lock_guard lock(mutex);
            ++done;
            changed.notify_all();
        };
    }
    bool waitFor(int count, std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, timeout, [&] { return done >= count; });
    }
};

// A worker the system will not start (a thread limit) leaves its job queued and is not counted: with
// no worker at all the job waits, and the next submit starts one that runs both. Were the refused
// thread still counted, the pool would think itself full and never start another.
TEST(WorkerPool, RefusedWorkerLeavesItsJobForTheNextStart) {
    std::atomic<bool> refusing{true};
    const FailingThreadStarts failing([&](const std::string& name) { return name == "worker" && refusing ? EAGAIN : 0; });
    PoolJobsDone jobs;
    // Left undestroyed should the test fail: its destruction would wait for a thread it miscounted.
    auto* pool = new WorkerPool(1);
    pool->submit(1, jobs.job());
    EXPECT_FALSE(jobs.waitFor(1, std::chrono::milliseconds(50)));
    refusing = false;
    pool->submit(1, jobs.job());
    ASSERT_TRUE(jobs.waitFor(2, std::chrono::seconds(20))) << jobs.done << " jobs done";
    ASSERT_TRUE(pool->waitUntilIdle(std::chrono::seconds(20)));
    delete pool;
}

// A worker that blocks while jobs wait asks for a stand-in; when the system will not start one, the
// worker just blocks, the jobs stay queued, and the pool's counts are as before: the next submit
// starts a stand-in that runs them all, and the blocked worker goes on once its wait ends.
TEST(WorkerPool, RefusedStandInLeavesTheBlockedWorkerBlocking) {
    std::atomic<bool> refusing{false};
    const FailingThreadStarts failing([&](const std::string& name) { return name == "worker" && refusing ? EAGAIN : 0; });
    std::mutex mutex;
    std::condition_variable changed;
    bool holding = false, block = false, release = false, blocked = false;
    PoolJobsDone jobs;
    auto* pool = new WorkerPool(1);
    pool->submit(1, [&] {
        std::unique_lock lock(mutex);
        holding = true;
        changed.notify_all();
        changed.wait(lock, [&] { return block; });
        lock.unlock();
        const WorkerPool::BlockingScope scope;
        lock.lock();
        blocked = true;
        changed.notify_all();
        changed.wait(lock, [&] { return release; });
    });
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(20), [&] { return holding; }));
    }
    pool->submit(1, jobs.job());  // the only worker is busy and the pool full: it waits
    refusing = true;
    {
        std::unique_lock lock(mutex);
        block = true;
        changed.notify_all();
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(20), [&] { return blocked; }));
    }
    EXPECT_FALSE(jobs.waitFor(1, std::chrono::milliseconds(50)));
    refusing = false;
    pool->submit(1, jobs.job());
    const bool ran = jobs.waitFor(2, std::chrono::seconds(20));
    {
        std::lock_guard lock(mutex);
        release = true;
        changed.notify_all();
    }
    ASSERT_TRUE(ran) << jobs.done << " jobs done";
    ASSERT_TRUE(pool->waitUntilIdle(std::chrono::seconds(20)));
    delete pool;
}

// A shared pool that never had a worker (every start refused, as under a thread limit of one) is
// run by those who wait for it: a dispatch_sync behind a block queued there, and the main run loop
// waiting for a completion, run the queued jobs themselves instead of waiting for good. The shared
// pool is once per process: the child test below does it in a process of its own, an alarm ending
// it should it hang.
TEST(WorkerPool, AStarvedPoolIsRunByItsWaiters) {
    TestChildProcess child("WorkerPoolProcess.StarvedPoolIsRunByItsWaiters", {"MB_STARVED_POOL_CHILD=1"});
    ASSERT_TRUE(child.started());
    EXPECT_EQ(child.wait(), 0);
}

TEST(WorkerPoolProcess, StarvedPoolIsRunByItsWaiters) {
    if (!std::getenv("MB_STARVED_POOL_CHILD")) GTEST_SKIP() << "run in a process of its own by the test above";
    ::alarm(60);
    const FailingThreadStarts failing([](const std::string& name) { return name == "worker" ? EAGAIN : 0; });
    std::atomic<int> ran{0};
    auto queue = dispatch_queue_create("starved", DISPATCH_QUEUE_SERIAL);
    dispatch_async(queue, [&] { ++ran; });
    dispatch_sync(queue, [&] { ++ran; });
    EXPECT_EQ(ran.load(), 2);

    std::atomic<bool> done{false};
    dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), [&] { done = true; });
    NSRunLoop::mainRunLoop()->runOnceBefore(NSRunLoop::Clock::now() + std::chrono::milliseconds(10));
    EXPECT_TRUE(done.load());
    ::alarm(0);
}

}  // namespace
