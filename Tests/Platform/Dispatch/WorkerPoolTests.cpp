#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "Dispatch/WorkerPool.h"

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

}  // namespace
