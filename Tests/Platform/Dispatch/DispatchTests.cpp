/*
 * Exercises queues, groups, semaphores, timer sources, the once token and the adjustable clock
 * through the C-style dispatch calls. Blocks record what they saw in locals captured by reference,
 * and the test thread waits for them before it checks. Work on worker queues is awaited with
 * semaphores or groups, while work on the main queue runs only when the test drives the main loop,
 * so those tests poll a condition with runMainLoopUntil. Waits on finished work mostly carry a
 * time-out, so that a lost block shows up as a failure rather than a hang.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "Dispatch/Dispatch.h"
#include "Dispatch/MonotonicClock.h"
#include "Foundation/NSThread.h"
#include "Support/RunLoopTestSupport.h"

namespace {

// The cast keeps the product signed, as the offset parameter is, whatever type the macro has.
dispatch_time_t inMilliseconds(int64_t ms) { return dispatch_time(DISPATCH_TIME_NOW, ms * int64_t(NSEC_PER_MSEC)); }
dispatch_time_t inSeconds(int64_t s) { return dispatch_time(DISPATCH_TIME_NOW, s * int64_t(NSEC_PER_SEC)); }

TEST(DispatchQueue, SerialQueueRunsBlocksOneAtATimeInOrder) {
    auto queue = dispatch_queue_create("test.serial", DISPATCH_QUEUE_SERIAL);
    EXPECT_STREQ(dispatch_queue_get_label(queue), "test.serial");
    std::vector<int> order;  // touched only by the queue's blocks
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    auto done = dispatch_semaphore_create(0);
    for (int i = 0; i < 500; ++i) {
        // The index is captured by value because the loop changes it before the block may run; the
        // rest is shared by reference.
        dispatch_async(queue, [&, i] {
            // A previous count other than zero means another block is still between the add and
            // the subtract.
            if (inside.fetch_add(1) != 0) overlapped = true;
            order.push_back(i);
            inside.fetch_sub(1);
            // On a serial queue the last block submitted is the last to run, so one signal stands
            // for all 500. The wait on it also makes the plain vector's contents visible to the
            // test thread.
            if (i == 499) dispatch_semaphore_signal(done);
        });
    }
    ASSERT_EQ(dispatch_semaphore_wait(done, inSeconds(5)), 0);
    EXPECT_FALSE(overlapped);
    ASSERT_EQ(order.size(), 500u);
    for (int i = 0; i < 500; ++i) EXPECT_EQ(order[size_t(i)], i);
}

// More blocks than cores, each waiting until all of them have started: only a pool that replaces
// blocked workers gets through.
TEST(DispatchQueue, GlobalQueueRunsBlocksConcurrentlyEvenWhenTheyBlock) {
    // hardware_concurrency may return 0 when the number is unknown; the count is then 4.
    const int count = int(std::thread::hardware_concurrency()) + 4;
    auto allStarted = dispatch_semaphore_create(0);
    auto finished = dispatch_group_create();
    std::atomic<int> started{0};
    for (int i = 0; i < count; ++i) {
        dispatch_group_async(finished, dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), [&] {
            // The block that brings the count to its total posts one signal for each block, its
            // own included, since it waits below like the others. With 12 blocks, the twelfth
            // posts 12 signals and 12 waits consume them. If the pool stopped at one worker per
            // core, the twelfth would never start and the group wait would time out.
            if (++started == count) {
                for (int j = 0; j < count; ++j) dispatch_semaphore_signal(allStarted);
            }
            dispatch_semaphore_wait(allStarted, DISPATCH_TIME_FOREVER);
        });
    }
    EXPECT_EQ(dispatch_group_wait(finished, inSeconds(10)), 0);
}

TEST(DispatchQueue, GlobalQueuesHaveOneLabelPerPriority) {
    EXPECT_STREQ(dispatch_queue_get_label(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_HIGH, 0)), "global.high");
    EXPECT_STREQ(dispatch_queue_get_label(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_BACKGROUND, 0)),
                 "global.background");
    // Repeated requests must give the same queue object, not merely one with the same label.
    EXPECT_EQ(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_LOW, 0),
              dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_LOW, 0));
    EXPECT_STREQ(dispatch_queue_get_label(dispatch_get_main_queue()), "main-thread");
}

TEST(DispatchQueue, SyncRunsAfterEarlierBlocksAndOnTheCallingThread) {
    auto queue = dispatch_queue_create("test.sync", nullptr);
    std::vector<int> order;
    // The gate holds the first block until the opener thread signals, which makes it likely that
    // both blocks are still pending when dispatch_sync is called. A sync that jumped the queue
    // would then put 3 ahead of 1 and 2.
    auto gate = dispatch_semaphore_create(0);
    dispatch_async(queue, [&] {
        dispatch_semaphore_wait(gate, DISPATCH_TIME_FOREVER);
        order.push_back(1);
    });
    dispatch_async(queue, [&] { order.push_back(2); });
    // The signal has its own thread because this one is about to block in dispatch_sync.
    std::thread opener([&] { dispatch_semaphore_signal(gate); });
    std::thread::id ranOn;
    dispatch_sync(queue, [&] {
        order.push_back(3);
        ranOn = std::this_thread::get_id();
        // The block runs on the caller's thread, yet the current queue must be the one it was
        // submitted to.
        EXPECT_EQ(dispatch_get_current_queue(), queue);
    });
    opener.join();
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    // Later blocks still run once the synchronous caller gave the queue back.
    auto done = dispatch_semaphore_create(0);
    dispatch_async(queue, [&] { dispatch_semaphore_signal(done); });
    EXPECT_EQ(dispatch_semaphore_wait(done, inSeconds(5)), 0);
}

TEST(DispatchQueue, SyncOntoTheQueueAlreadyRunningRunsInline) {
    auto queue = dispatch_queue_create("test.reentrant", nullptr);
    bool inner = false;
    // The outer block occupies the serial queue, so an inner call that queued its block and waited
    // would wait for itself. Running it inline avoids that deadlock.
    dispatch_sync(queue, [&] { dispatch_sync(queue, [&] { inner = true; }); });
    EXPECT_TRUE(inner);
    bool onMain = false;
    // The same rule on the main thread: nothing drives the main loop here, so a queued block would
    // never be reached.
    dispatch_sync(dispatch_get_main_queue(), [&] { onMain = NSThread::isMainThread(); });
    EXPECT_TRUE(onMain);
}

TEST(DispatchQueue, MainQueueRunsOnlyWhenTheMainLoopRuns) {
    std::atomic<bool> ran{false};
    std::atomic<bool> ranOnMain{false};
    auto posted = dispatch_semaphore_create(0);
    dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), [&] {
        dispatch_async(dispatch_get_main_queue(), [&] {
            ranOnMain = NSThread::isMainThread();
            ran = true;
        });
        // Signalled after the inner dispatch_async, so once the wait below returns the main block
        // is known to be queued. Finding ran still false then shows that queueing alone does not
        // run it.
        dispatch_semaphore_signal(posted);
    });
    ASSERT_EQ(dispatch_semaphore_wait(posted, inSeconds(5)), 0);
    EXPECT_FALSE(ran);
    EXPECT_TRUE(runMainLoopUntil([&] { return ran.load(); }));
    EXPECT_TRUE(ranOnMain);
}

TEST(DispatchQueue, SyncOntoMainFromAWorkerWaitsForTheMainLoop) {
    std::atomic<bool> workerDone{false};
    int value = 0;
    dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_HIGH, 0), [&] {
        dispatch_sync(dispatch_get_main_queue(), [&] { value = 42; });
        // dispatch_sync returns only after its block has finished, so the worker can read the
        // plain int without a lock.
        EXPECT_EQ(value, 42);
        workerDone = true;
    });
    // This thread has to run the main loop here. Blocking on a semaphore instead would deadlock,
    // as the worker is waiting for a block that only the main loop can run.
    EXPECT_TRUE(runMainLoopUntil([&] { return workerDone.load(); }));
}

TEST(DispatchQueue, AfterRunsInDeadlineOrder) {
    std::vector<int> order;
    // Both deadlines from one moment: a thread descheduled between the two calls must not reorder them.
    const dispatch_time_t base = dispatch_time(DISPATCH_TIME_NOW, 0);
    // The later deadline is submitted first, so running in submission order would give 2, 1 and
    // fail.
    dispatch_after(dispatch_time(base, 40 * int64_t(NSEC_PER_MSEC)), dispatch_get_main_queue(), [&] { order.push_back(2); });
    dispatch_after(dispatch_time(base, 5 * int64_t(NSEC_PER_MSEC)), dispatch_get_main_queue(), [&] { order.push_back(1); });
    // A deadline of forever does not arrive, so 99 must not turn up among the results.
    dispatch_after(DISPATCH_TIME_FOREVER, dispatch_get_main_queue(), [&] { order.push_back(99); });
    EXPECT_TRUE(runMainLoopUntil([&] { return order.size() == 2; }));
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST(DispatchQueue, TimeArithmetic) {
    dispatch_time_t now = dispatch_time(DISPATCH_TIME_NOW, 0);
    EXPECT_GT(dispatch_time(now, 1000), now);
    // The unit is the nanosecond, and offsets shift a finite time exactly in both directions.
    EXPECT_EQ(dispatch_time(now, 1000) - now, 1000u);
    EXPECT_EQ(dispatch_time(now, -1000), now - 1000);
    // Forever absorbs any offset; plain addition would wrap round to a small value that has long
    // passed.
    EXPECT_EQ(dispatch_time(DISPATCH_TIME_FOREVER, 5), DISPATCH_TIME_FOREVER);
    // Even the largest offset stays below forever, so a very distant deadline is not mistaken for
    // none.
    EXPECT_LT(dispatch_time(now, INT64_MAX), DISPATCH_TIME_FOREVER);
    EXPECT_GE(dispatch_walltime(nullptr, 0), now);
}

TEST(DispatchQueue, CurrentQueueAndSpecificsFollowTargets) {
    // A specific is looked up by the key's address, so the two statics need only be distinct
    // objects; their contents are not used.
    static int outerKey;
    static int innerKey;
    int outerValue = 1;
    int innerValue = 2;
    auto outer = dispatch_queue_create("test.outer", nullptr);
    auto inner = dispatch_queue_create("test.inner", nullptr);
    dispatch_set_target_queue(inner, outer);
    dispatch_queue_set_specific(outer, &outerKey, &outerValue);
    dispatch_queue_set_specific(inner, &innerKey, &innerValue);
    EXPECT_EQ(dispatch_queue_get_specific(inner, &innerKey), &innerValue);
    // The test thread is not running on outer, so the value set there is not visible to it.
    EXPECT_EQ(dispatch_get_specific(&outerKey), nullptr);
    EXPECT_EQ(dispatch_get_current_queue(), dispatch_get_main_queue());

    void* seenOuter = nullptr;
    void* seenInner = nullptr;
    dispatch_queue_t current;
    auto done = dispatch_semaphore_create(0);
    dispatch_async(inner, [&] {
        // The block was submitted to inner, which has no value for this key; the lookup goes on to
        // its target, outer, and finds it there.
        seenOuter = dispatch_get_specific(&outerKey);
        seenInner = dispatch_get_specific(&innerKey);
        current = dispatch_get_current_queue();
        dispatch_semaphore_signal(done);
    });
    ASSERT_EQ(dispatch_semaphore_wait(done, inSeconds(5)), 0);
    EXPECT_EQ(seenOuter, &outerValue);
    EXPECT_EQ(seenInner, &innerValue);
    // Targeting changes where blocks are executed, not their identity: the current queue is inner
    // rather than outer.
    EXPECT_EQ(current, inner);
}

// One of the two queues is concurrent, but its blocks still pass through the serial target. The
// 200 blocks alternate between the queues, and at most one may be inside at a time; their relative
// order is not checked.
TEST(DispatchQueue, QueuesTargetingOneSerialQueueNeverOverlap) {
    auto target = dispatch_queue_create("test.target", nullptr);
    auto first = dispatch_queue_create("test.first", nullptr);
    auto second = dispatch_queue_create("test.second", DISPATCH_QUEUE_CONCURRENT);
    dispatch_set_target_queue(first, target);
    dispatch_set_target_queue(second, target);
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    auto group = dispatch_group_create();
    for (int i = 0; i < 200; ++i) {
        dispatch_group_async(group, i % 2 ? first : second, [&] {
            if (inside.fetch_add(1) != 0) overlapped = true;
            inside.fetch_sub(1);
        });
    }
    EXPECT_EQ(dispatch_group_wait(group, inSeconds(5)), 0);
    EXPECT_FALSE(overlapped);
}

TEST(DispatchQueue, ApplyRunsEveryIndexOnce) {
    std::vector<std::atomic<int>> hits(1000);
    dispatch_apply(hits.size(), dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0),
                   [&](size_t i) { hits[i]++; });
    // dispatch_apply returns after the last index is done, so the counts can be read without a
    // further wait. A count of 0 would be a skipped index, 2 a repeated one.
    for (auto& hit : hits) EXPECT_EQ(hit.load(), 1);
}

TEST(DispatchGroup, NotifyAndWaitFollowEnterAndLeave) {
    auto group = dispatch_group_create();
    EXPECT_EQ(dispatch_group_wait(group, DISPATCH_TIME_NOW), 0);
    // This manual enter keeps the group from becoming empty while the blocks are submitted and the
    // notification is registered. Without it, fast workers could empty the group halfway through.
    dispatch_group_enter(group);
    EXPECT_NE(dispatch_group_wait(group, DISPATCH_TIME_NOW), 0);
    EXPECT_NE(dispatch_group_wait(group, inMilliseconds(1)), 0);

    std::atomic<int> finished{0};
    bool notified = false;
    int finishedWhenNotified = -1;
    for (int i = 0; i < 10; ++i) {
        dispatch_group_async(group, dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_LOW, 0), [&] { ++finished; });
    }
    dispatch_group_notify(group, dispatch_get_main_queue(), [&] {
        notified = true;
        // Taken inside the notification, so it tells how many blocks had finished at that moment
        // and not merely by the end of the test.
        finishedWhenNotified = finished;
    });
    // Balances the manual enter; from here the group empties as soon as the ten blocks are done.
    dispatch_group_leave(group);
    EXPECT_EQ(dispatch_group_wait(group, inSeconds(5)), 0);
    // The group wait does not run the notification, which sits on the main queue until the loop is
    // driven.
    EXPECT_TRUE(runMainLoopUntil([&] { return notified; }));
    EXPECT_EQ(finishedWhenNotified, 10);

    // A group that is already empty notifies at once; an extra leave is ignored.
    bool again = false;
    dispatch_group_leave(group);
    dispatch_group_notify(group, dispatch_get_main_queue(), [&] { again = true; });
    EXPECT_TRUE(runMainLoopUntil([&] { return again; }));
}

TEST(DispatchSemaphore, CountsSignalsAndTimesOut) {
    EXPECT_EQ(dispatch_semaphore_create(-1), nullptr);
    auto semaphore = dispatch_semaphore_create(2);
    EXPECT_EQ(dispatch_semaphore_wait(semaphore, DISPATCH_TIME_NOW), 0);
    EXPECT_EQ(dispatch_semaphore_wait(semaphore, DISPATCH_TIME_NOW), 0);
    // Both units of the initial count are spent, so a poll fails at once and a short wait times
    // out. Neither may leave a debt behind: the single signal that follows must be enough for the
    // next wait.
    EXPECT_NE(dispatch_semaphore_wait(semaphore, DISPATCH_TIME_NOW), 0);
    EXPECT_NE(dispatch_semaphore_wait(semaphore, inMilliseconds(2)), 0);
    EXPECT_EQ(dispatch_semaphore_signal(semaphore), 0);  // nobody waiting
    EXPECT_EQ(dispatch_semaphore_wait(semaphore, DISPATCH_TIME_NOW), 0);

    std::thread signaller([&] { dispatch_semaphore_signal(semaphore); });
    // The signal may come before or during this wait; it has to succeed either way.
    EXPECT_EQ(dispatch_semaphore_wait(semaphore, inSeconds(5)), 0);
    signaller.join();
}

TEST(DispatchSource, RepeatingTimerFiresUntilCancelledThenRunsCancelHandler) {
    auto queue = dispatch_queue_create("test.timer", nullptr);
    auto timer = dispatch_source_create(DISPATCH_SOURCE_TYPE_TIMER, 0, 0, queue);
    std::atomic<int> ticks{0};
    std::atomic<int> ticksAtCancel{-1};
    std::atomic<bool> cancelled{false};
    unsigned long data = 0;
    dispatch_source_set_timer(timer, DISPATCH_TIME_NOW, 2 * NSEC_PER_MSEC, 0);
    dispatch_source_set_event_handler(timer, [&] {
        data = dispatch_source_get_data(timer);
        // The handler cancels its own timer on the third tick, while it is running on the timer's
        // queue.
        if (++ticks == 3) dispatch_source_cancel(timer);
    });
    dispatch_source_set_cancel_handler(timer, [&] {
        // The tick count is stored before the flag, because the test thread reads it as soon as it
        // sees the flag set.
        ticksAtCancel = ticks.load();
        cancelled = true;
    });
    EXPECT_EQ(ticks, 0);  // sources start suspended
    dispatch_resume(timer);
    EXPECT_TRUE(runMainLoopUntil([&] { return cancelled.load(); }));
    EXPECT_EQ(ticksAtCancel, 3);
    // For a timer the data is the number of firings since the handler last ran, so it is at least
    // 1.
    EXPECT_GE(data, 1u);
    EXPECT_NE(dispatch_source_testcancel(timer), 0);
    // A marker queued on the same queue later proves that no firing slipped in after the cancellation.
    auto marker = dispatch_semaphore_create(0);
    dispatch_after(inMilliseconds(20), queue, [&] { dispatch_semaphore_signal(marker); });
    ASSERT_EQ(dispatch_semaphore_wait(marker, inSeconds(5)), 0);
    EXPECT_EQ(ticks, 3);
}

TEST(DispatchSource, OneShotTimerOnTheMainQueueFiresOnce) {
    auto timer = dispatch_source_create(DISPATCH_SOURCE_TYPE_TIMER, 0, 0, dispatch_get_main_queue());
    int ticks = 0;
    bool marker = false;
    // An interval of forever leaves only the first firing. The marker at 30 ms, on the same queue,
    // gives an unwanted second one time to show.
    dispatch_source_set_timer(timer, inMilliseconds(1), DISPATCH_TIME_FOREVER, 0);
    dispatch_source_set_event_handler(timer, [&] { ++ticks; });
    dispatch_resume(timer);
    dispatch_after(inMilliseconds(30), dispatch_get_main_queue(), [&] { marker = true; });
    EXPECT_TRUE(runMainLoopUntil([&] { return marker; }));
    EXPECT_EQ(ticks, 1);
    // An unknown source type yields null rather than a source.
    EXPECT_EQ(dispatch_source_create(static_cast<dispatch_source_type_t>(7), 0, 0, nullptr), nullptr);
}

TEST(MonotonicClock, AdvancingFiresLongTimersAtOnceAndInOrder) {
    std::vector<int> order;
    auto timer = dispatch_source_create(DISPATCH_SOURCE_TYPE_TIMER, 0, 0, dispatch_get_main_queue());
    dispatch_source_set_timer(timer, DISPATCH_TIME_NOW, 2160 * NSEC_PER_SEC, 0);
    dispatch_source_set_event_handler(timer, [&] { order.push_back(0); });
    dispatch_resume(timer);
    EXPECT_TRUE(runMainLoopUntil([&] { return order.size() == 1; }));  // the first firing is at once

    dispatch_after(inSeconds(3600), dispatch_get_main_queue(), [&] { order.push_back(2); });
    dispatch_after(inSeconds(300), dispatch_get_main_queue(), [&] { order.push_back(1); });
    // The clock now stands 300 s on: the five-minute block is due, but neither the timer's tick at
    // 2160 s nor the hour is.
    MonotonicClock::advanceSeconds(300);
    EXPECT_TRUE(runMainLoopUntil([&] { return order.size() == 2; }));
    // 300 plus 3300 is 3600 s, which makes the tick at 2160 s and the hour's block due together.
    // The tick after that, at 4320 s, is still ahead, so exactly two entries are added.
    MonotonicClock::advanceSeconds(3300);  // past the timer's second tick (2160 s) and the hour
    EXPECT_TRUE(runMainLoopUntil([&] { return order.size() == 4; }));
    // Stops the timer before the vector its handler writes to goes out of scope.
    dispatch_source_cancel(timer);
    // The two jumps came apart, so the timer's tick and the hour's block arrive in either order.
    EXPECT_EQ(order[0], 0);
    EXPECT_EQ(order[1], 1);
    std::sort(order.begin() + 2, order.end());
    EXPECT_EQ(order, (std::vector<int>{0, 1, 0, 2}));
}

TEST(DispatchOnce, RunsTheBlockOnceAcrossThreads) {
    // The token must start at zero, which static storage guarantees.
    static dispatch_once_t token;
    std::atomic<int> runs{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) threads.emplace_back([&] { dispatch_once(&token, [&] { ++runs; }); });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(runs, 1);
}

}  // namespace
