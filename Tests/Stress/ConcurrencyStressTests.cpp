// Many threads at once on the shared concurrency facilities. Run under ThreadSanitizer in CI: the
// checks here catch lost work and broken invariants, the sanitizer catches the races.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Dispatch/Dispatch.h"
#include "Foundation/NSCache.h"
#include "Foundation/NSNotificationCenter.h"
#include "Foundation/NSOperationQueue.h"
#include "Foundation/NSRunLoop.h"
#include "Foundation/NSThread.h"
#include "Foundation/NSTimer.h"
#include "Foundation/Synchronized.h"
#include "Support/RunLoopTestSupport.h"

namespace {

constexpr int kThreads = 8;

// A deadline counted from now. The waits below use it so that lost work fails the test instead of
// hanging it.
dispatch_time_t inSeconds(int64_t s) { return dispatch_time(DISPATCH_TIME_NOW, s * int64_t(NSEC_PER_SEC)); }

// Runs body on count threads and joins them before returning, so body and whatever it captures by
// reference outlive the threads.
template <class Body>
void onThreads(int count, Body body) {
    std::vector<std::thread> threads;
    for (int t = 0; t < count; ++t) threads.emplace_back([&body, t] { body(t); });
    for (auto& thread : threads) thread.join();
}

TEST(ConcurrencyStress, NotificationCenterWithObserversComingAndGoing) {
    auto center = std::make_shared<NSNotificationCenter>();
    constexpr int kPosts = 2000;
    std::atomic<int> permanentCalls{0};
    std::atomic<int> transientCalls{0};
    // Just its address matters, as the observer's identity; the value is not read.
    int permanent = 0;
    center->addObserver_selector_name_object(
        &permanent, [&](const NSNotification&) { ++permanentCalls; }, "Tick", nullptr);

    std::atomic<bool> posting{true};
    std::vector<std::thread> churners;
    for (int c = 0; c < 4; ++c) {
        churners.emplace_back([&] {
            // A do loop, so a churner that starts after the posts are over still makes one full
            // pass.
            do {
                int observer = 0;
                center->addObserver_selector_name_object(
                    &observer, [&](const NSNotification&) { ++transientCalls; }, "Tick", nullptr);
                auto token = center->addObserverForName_object_queue_usingBlock(
                    "", nullptr, nullptr, [&](const NSNotification&) { ++transientCalls; });
                center->postNotificationName_object("Other", nullptr);
                // The observer is known by the address of a local variable. It must be removed
                // before the pass ends, since the next pass may use the same address again.
                center->removeObserver(&observer);
                center->removeObserver(token.get());
            } while (posting);
        });
    }
    onThreads(kThreads, [&](int) {
        for (int i = 0; i < kPosts; ++i) center->postNotificationName_object("Tick", nullptr);
    });
    // Cleared only after the posting threads are joined, so observers come and go during the whole
    // run. The churners are joined before the counts are read.
    posting = false;
    for (auto& thread : churners) thread.join();
    // The permanent observer is registered before the first post and not removed, so the count is
    // exact: 8 * 2000 = 16000. One skipped or doubled delivery shows.
    EXPECT_EQ(permanentCalls, kThreads * kPosts);
    EXPECT_GT(transientCalls, 0);
}

TEST(ConcurrencyStress, ObserversRemovingEachOtherDuringConcurrentPosts) {
    auto center = std::make_shared<NSNotificationCenter>();
    // Sized once and not grown afterwards, so the element addresses used as observers stay valid.
    std::vector<int> observers(64);
    std::atomic<int> calls{0};
    for (auto& observer : observers) {
        int* self = &observer;
        center->addObserver_selector_name_object(
            self,
            [&, self](const NSNotification&) {
                ++calls;
                // Removes the observer from inside its own callback, so the center must accept
                // changes while it is delivering.
                center->removeObserver(self);
            },
            "Once", nullptr);
    }
    onThreads(kThreads, [&](int) {
        for (int i = 0; i < 50; ++i) center->postNotificationName_object("Once", nullptr);
    });
    // Each observer removes itself on its first call; concurrent posts may each call it once at most.
    EXPECT_GE(calls, 64);
    EXPECT_LE(calls, 64 * kThreads);
    // The posting threads have ended, so one more post must reach nobody; a call here would mean
    // that a removal was lost.
    calls = 0;
    center->postNotificationName_object("Once", nullptr);
    EXPECT_EQ(calls, 0);
}

TEST(ConcurrencyStress, SerialQueueSerializesWritersFromManyThreads) {
    auto queue = dispatch_queue_create("stress.serial", DISPATCH_QUEUE_SERIAL);
    long counter = 0;  // only touched on the queue
    constexpr int kPerThread = 2000;
    onThreads(kThreads, [&](int t) {
        for (int i = 0; i < kPerThread; ++i) {
            // About one block in seven is waited for, in different rounds on different threads, so
            // waiting and non-waiting callers mix on the queue.
            if ((i + t) % 7 == 0) {
                dispatch_sync(queue, [&] { ++counter; });
            } else {
                dispatch_async(queue, [&] { ++counter; });
            }
        }
    });
    long seen = 0;
    // A serial queue runs its blocks in order, so this one comes after the increments queued by
    // the joined threads. It gives a final count of 8 * 2000 = 16000, and no block can touch the
    // local counter after the test returns.
    dispatch_sync(queue, [&] { seen = counter; });
    EXPECT_EQ(seen, long(kThreads) * kPerThread);
}

TEST(ConcurrencyStress, GroupsAndSemaphoresAcrossPriorities) {
    auto group = dispatch_group_create();
    // Starting at 1, the semaphore serves as a lock: one wait passes, and the next blocks until
    // the signal.
    auto mutex = dispatch_semaphore_create(1);
    long counter = 0;  // guarded by the semaphore
    const long priorities[] = {DISPATCH_QUEUE_PRIORITY_HIGH, DISPATCH_QUEUE_PRIORITY_DEFAULT,
                               DISPATCH_QUEUE_PRIORITY_LOW, DISPATCH_QUEUE_PRIORITY_BACKGROUND};
    std::atomic<int> notified{0};
    onThreads(kThreads, [&](int t) {
        auto inner = dispatch_group_create();
        for (int i = 0; i < 500; ++i) {
            // In the same round neighbouring threads use different priorities: in round 0 thread 0
            // takes high, thread 1 default and thread 4 high again.
            auto queue = dispatch_get_global_queue(priorities[(i + t) % 4], 0);
            dispatch_group_async(group, queue, [&] {
                dispatch_semaphore_wait(mutex, DISPATCH_TIME_FOREVER);
                ++counter;
                dispatch_semaphore_signal(mutex);
            });
            // Entered before the block is queued. If the block entered the group itself, the group
            // could look empty while work was still waiting to start.
            dispatch_group_enter(inner);
            // Holds the group by value, so it stays alive until the last leave.
            dispatch_async(queue, [inner] { dispatch_group_leave(inner); });
        }
        // Registered after the loop's enters. On a group that is still empty the notification
        // would be sent off at once.
        dispatch_group_notify(inner, dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0),
                              [&] { ++notified; });
        // Zero means the group emptied in time; a timeout gives another value.
        EXPECT_EQ(dispatch_group_wait(inner, inSeconds(30)), 0);
    });
    ASSERT_EQ(dispatch_group_wait(group, inSeconds(30)), 0);
    // The last read takes the semaphore too, so counter is touched under it everywhere once the
    // threads are running.
    dispatch_semaphore_wait(mutex, DISPATCH_TIME_FOREVER);
    EXPECT_EQ(counter, long(kThreads) * 500);
    dispatch_semaphore_signal(mutex);
    // A notify block is queued when its group empties, so it may run after the wait has returned.
    // Waiting for all eight also keeps notified alive while they use it.
    EXPECT_TRUE(runMainLoopUntil([&] { return notified.load() == kThreads; }, 30));
}

TEST(ConcurrencyStress, MainQueueFedFromManyThreads) {
    long counter = 0;  // only touched on the main thread
    std::atomic<int> posted{0};
    constexpr int kPerThread = 1000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kPerThread; ++i) {
                dispatch_async(dispatch_get_main_queue(), [&] { ++counter; });
                ++posted;
            }
        });
    }
    // Blocks on the main queue run while the main thread turns its run loop, so the waiting comes
    // before the joins. The condition is evaluated on the main thread as well, so counter needs no
    // lock. The target is 8 * 1000 = 8000.
    EXPECT_TRUE(runMainLoopUntil([&] { return counter == long(kThreads) * kPerThread; }, 30));
    for (auto& thread : threads) thread.join();
}

TEST(ConcurrencyStress, TimerSourcesCreatedAndCancelledConcurrently) {
    std::atomic<int> cancelHandlers{0};
    onThreads(kThreads, [&](int) {
        for (int i = 0; i < 50; ++i) {
            auto queue = dispatch_queue_create("stress.timer", nullptr);
            auto timer = dispatch_source_create(DISPATCH_SOURCE_TYPE_TIMER, 0, 0, queue);
            auto ticked = dispatch_semaphore_create(0);
            dispatch_source_set_timer(timer, DISPATCH_TIME_NOW, NSEC_PER_MSEC / 2, 0);
            // Captures the semaphore by value, because a tick may still be handled after this
            // round has moved on.
            dispatch_source_set_event_handler(timer, [ticked] { dispatch_semaphore_signal(ticked); });
            dispatch_source_set_cancel_handler(timer, [&] { ++cancelHandlers; });
            // A source is created suspended, so the timer and both handlers are in place before
            // the first event can arrive.
            dispatch_resume(timer);
            // Waits up to ten seconds for a first tick, so that the cancel meets a timer that is
            // already firing.
            dispatch_semaphore_wait(ticked, inSeconds(10));
            dispatch_source_cancel(timer);
        }
    });
    // The cancel handlers run on their queues.
    EXPECT_TRUE(runMainLoopUntil([&] { return cancelHandlers.load() == kThreads * 50; }, 30));
}

TEST(ConcurrencyStress, CacheHammeredFromManyThreads) {
    NSCache<std::string, std::string> cache;
    cache.setCountLimit(100);
    cache.setTotalCostLimit(5000);
    onThreads(kThreads, [&](int t) {
        for (int i = 0; i < 5000; ++i) {
            // 300 different keys against a count limit of 100 keep the cache evicting while the
            // threads overlap on the same keys.
            std::string key = "k" + std::to_string((i * 31 + t) % 300);
            switch (i % 5) {
                case 0:
                case 1:
                    cache.setObject_forKey_cost(std::make_shared<std::string>(key), key, size_t(i % 97));
                    break;
                case 2:
                case 3:
                    // A miss is normal, as the entry may have been evicted or removed. On a hit
                    // the value must equal its key, since that is the text stored for it; anything
                    // else would mean mixed-up entries.
                    if (auto value = cache.objectForKey(key)) {
                        EXPECT_EQ(*value, key);
                    }
                    break;
                default:
                    // Rounds 4, 504, 1004 and so on empty the whole cache, ten times per thread;
                    // the others of this case remove a single key.
                    if (i % 500 == 4) {
                        cache.removeAllObjects();
                    } else {
                        cache.removeObjectForKey(key);
                    }
            }
        }
    });
    EXPECT_LE(cache.count(), 100u);
    EXPECT_LE(cache.totalCost(), 5000u);
}

TEST(ConcurrencyStress, OperationQueueCancelAllWhileAdding) {
    auto queue = std::make_shared<NSOperationQueue>();
    queue->setMaxConcurrentOperationCount(3);
    std::atomic<int> ran{0};
    std::atomic<int> completions{0};
    std::atomic<int> added{0};
    onThreads(4, [&](int t) {
        for (int i = 0; i < 500; ++i) {
            // Thread 0 spends rounds 0, 50 and so on up to 450 cancelling, and adds nothing in
            // them. In total 4 * 500 - 10 = 1990 operations are added.
            if (t == 0 && i % 50 == 0) {
                queue->cancelAllOperations();
                continue;
            }
            auto op = NSBlockOperation::blockOperationWithBlock([&] { ++ran; });
            // Set before the operation is added, as it may start and finish right after that.
            op->setCompletionBlock([&] { ++completions; });
            queue->addOperation(op);
            ++added;
        }
    });
    queue->cancelAllOperations();
    queue->waitUntilAllOperationsAreFinished();
    // A cancelled operation still finishes and calls its completion block, so completions match
    // the additions exactly, while its own block may not have run and ran can be lower.
    EXPECT_EQ(completions, added.load());
    EXPECT_LE(ran, added.load());
    EXPECT_EQ(queue->operationCount(), 0u);
}

TEST(ConcurrencyStress, SynchronizedAcrossManyObjects) {
    std::vector<long> counters(16, 0);
    onThreads(kThreads, [&](int t) {
        for (int i = 0; i < 4000; ++i) {
            // Threads 0 to 7 start on counters 0 to 7 and move on by 7 modulo 16, so they keep
            // meeting on the same counters.
            size_t index = size_t(i * 7 + t) % counters.size();
            // The lock goes by the counter's address: threads on the same counter take turns, and
            // a lost increment would leave the total below 8 * 4000 = 32000.
            QV_SYNCHRONIZED(&counters[index]) { ++counters[index]; }
        }
    });
    long total = 0;
    for (long counter : counters) total += counter;
    EXPECT_EQ(total, long(kThreads) * 4000);
}

TEST(ConcurrencyStress, ThreadsWithTheirOwnRunLoopsAndDictionaries) {
    std::atomic<int> finished{0};
    for (int t = 0; t < kThreads; ++t) {
        NSThread::detachNewThreadWithBlock([&, t] {
            NSThread::currentThread()->setName("stress-" + std::to_string(t));
            // Read back after the loop: finding another thread's number, or none, would mean the
            // dictionary is not private to its thread.
            NSThread::currentThread()->threadDictionary()["index"] = t;
            int ticks = 0;
            auto loop = NSRunLoop::currentRunLoop();
            // The timer is scheduled on this thread's own run loop and fires there, so ticks can
            // be a plain int.
            NSTimer::scheduledTimerWithTimeInterval_repeats_block(0.0005, true, [&](NSTimer& timer) {
                // Invalidated on the fifth tick, before ticks goes out of scope, as the block
                // refers to it.
                if (++ticks == 5) timer.invalidate();
            });
            while (ticks < 5) loop->runMode_beforeDate(NSDefaultRunLoopMode, NSDate::distantFuture());
            if (std::any_cast<int>(NSThread::currentThread()->threadDictionary()["index"]) == t) ++finished;
            // The main thread may be asleep in its run loop; waking it lets it look at finished
            // again.
            NSRunLoop::mainRunLoop()->wakeUp();
        });
    }
    // Detached threads cannot be joined. The test waits for the counter instead, which is the last
    // of its locals that a thread touches.
    EXPECT_TRUE(runMainLoopUntil([&] { return finished.load() == kThreads; }, 30));
}

}  // namespace
