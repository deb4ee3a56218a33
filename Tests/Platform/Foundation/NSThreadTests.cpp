/*
 * Covers what a thread knows about itself, the order in which its state is freed as it ends,
 * blocks sent to the main thread, and the lock types. Worker threads write plain fields and then
 * signal a semaphore or condition, which the test waits on with a limit before it reads them. The
 * main-thread tests need gtest to run on the process's main thread, and turn that thread's loop
 * through runMainLoopUntil. In the lock tests the shared counters and vectors have no other
 * protection than the lock under test.
 */
#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Dispatch/Dispatch.h"
#include "Foundation/NSLock.h"
#include "Foundation/NSThread.h"
#include "Foundation/Synchronized.h"
#include "System/PerThread.h"
#include "Support/RunLoopTestSupport.h"

namespace {

// Gives an absolute deadline counted from now. Five seconds is 5,000,000,000 nanoseconds, more
// than 32 bits hold, so the product is made in 64 bits.
dispatch_time_t threadWaitSeconds(int64_t s) { return dispatch_time(DISPATCH_TIME_NOW, s * int64_t(NSEC_PER_SEC)); }

TEST(NSThread, MainThreadIsTheTestThread) {
    EXPECT_TRUE(NSThread::isMainThread());
    EXPECT_EQ(NSThread::currentThread(), NSThread::mainThread());
    EXPECT_TRUE(NSThread::mainThread()->isExecuting());
}

// main() runs on the new thread, notes what it sees there and signals done as its last step. The
// fields have no lock, so a reader has to wait on done first.
class BuilderThread : public NSThread {
public:
    void main() override {
        // The first 15 bytes are "Builder Thread" and the space after it, which is why the
        // system's name ends in a space while name() gives the whole string.
        setName("Builder Thread for a long name");
        char systemName[32] = {};
        pthread_getname_np(pthread_self(), systemName, sizeof systemName);
        seenSystemName = systemName;
        wasMain = NSThread::isMainThread();
        isCurrent = NSThread::currentThread().get() == this;
        threadDictionary()["Custom Info"] = std::string("Builder Thread");
        threadDictionary()["formatter"] = std::make_shared<std::vector<int>>(3, 7);
        // The dictionary's values are held as std::any, so the cast must name the exact stored
        // type, shared_ptr included; another type would throw std::bad_any_cast.
        auto formatter = std::any_cast<std::shared_ptr<std::vector<int>>>(threadDictionary()["formatter"]);
        dictionaryWorks = formatter->size() == 3 &&
                          std::any_cast<std::string>(threadDictionary()["Custom Info"]) == "Builder Thread";
        dispatch_semaphore_signal(done);
    }
    dispatch_semaphore_t done = dispatch_semaphore_create(0);
    std::string seenSystemName;
    // Starts with the opposite of the expected answer, so the test cannot pass if main() leaves it
    // unset.
    bool wasMain = true;
    bool isCurrent = false;
    bool dictionaryWorks = false;
};

TEST(NSThread, SubclassRunsMainWithItsNameAndOwnDictionary) {
    auto thread = std::make_shared<BuilderThread>();
    EXPECT_FALSE(thread->isExecuting());
    thread->start();
    ASSERT_EQ(dispatch_semaphore_wait(thread->done, threadWaitSeconds(5)), 0);
    EXPECT_EQ(thread->name(), "Builder Thread for a long name");
    EXPECT_EQ(thread->seenSystemName, "Builder Thread ");  // the system keeps 15 bytes
    EXPECT_FALSE(thread->wasMain);
    EXPECT_TRUE(thread->isCurrent);
    EXPECT_TRUE(thread->dictionaryWorks);
    // Each thread has its own dictionary.
    EXPECT_EQ(NSThread::mainThread()->threadDictionary().count("Custom Info"), 0u);
}

TEST(NSThread, NameGivenBeforeStartNamesTheSystemThread) {
    std::string seen;
    auto done = dispatch_semaphore_create(0);
    auto thread = NSThread::threadWithBlock([&] {
        char systemName[32] = {};
        pthread_getname_np(pthread_self(), systemName, sizeof systemName);
        seen = systemName;
        dispatch_semaphore_signal(done);
    });
    // No system thread exists yet at this point, so the name has to be kept and applied once the
    // thread runs.
    thread->setName("worker");
    thread->start();
    thread->start();  // a second start does nothing
    ASSERT_EQ(dispatch_semaphore_wait(done, threadWaitSeconds(5)), 0);
    EXPECT_EQ(seen, "worker");
}

// What a thread's block holds (a count of running work, which the process's shutdown waits for before
// it lets the process exit) goes only after the thread's own thread-local objects: their destructors
// (a curl handle closing its connection) and the libraries' state for the thread would otherwise be
// freed while the exiting process frees the same state.
struct EndLog {
    // Shared by the ending thread, which appends, and the test, which waits on changed until both
    // events are in.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> events;
    void add(const std::string& event) {
        std::lock_guard lock(mutex);
        events.push_back(event);
        changed.notify_all();
    }
};

// Writes to the log as its thread ends. On a thread that leaves log null the destructor does
// nothing.
struct ThreadLocalObject {
    EndLog* log = nullptr;
    ~ThreadLocalObject() {
        if (log) log->add("thread-local object");
    }
};

MB_PER_THREAD(thread_local ThreadLocalObject tlObject;)

// And a thread that never looked a name up leaves descriptor 0 alone as it ends (the resolver's blank
// state names it as its connection).
TEST(NSThread, WhatItsBlockHoldsGoesAfterTheThreadsOwnThreadLocalObjects) {
    // Descriptor 0 is replaced by the read end of a new pipe, whose inode is noted to recognise it
    // later. saved is -1 when descriptor 0 was not open, and the end of the test then closes 0
    // instead of restoring it.
    const int saved = ::dup(0);
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    ASSERT_EQ(::dup2(pipeEnds[0], 0), 0);
    struct stat before {};
    ASSERT_EQ(::fstat(0, &before), 0);

    auto log = std::make_shared<EndLog>();
    // A shared_ptr built with a deleter calls it even for a null pointer, so the event is logged
    // at the moment the last copy of work goes.
    std::shared_ptr<void> work(nullptr, [log](void*) { log->add("block's work"); });
    // The block holds a copy of work and a raw pointer to the log. Using tlObject here creates
    // this thread's own instance, whose destructor then has a log to write to.
    auto thread = NSThread::threadWithBlock([work, log = log.get()] { tlObject.log = log; });
    // The test gives up its copy before the start, and its handle on the thread afterwards, so
    // that what the thread itself holds decides when the deleter runs.
    work.reset();
    thread->start();
    thread.reset();
    std::unique_lock lock(log->mutex);
    // Waits for two events in whatever order; the comparison below then checks the order.
    ASSERT_TRUE(log->changed.wait_for(lock, std::chrono::seconds(10), [&] { return log->events.size() == 2; }));
    EXPECT_EQ(log->events, (std::vector<std::string>{"thread-local object", "block's work"}));

    struct stat after {};
    EXPECT_EQ(::fstat(0, &after), 0);
    // The same inode shows that descriptor 0 was not closed and given to another file in the
    // meantime.
    EXPECT_EQ(after.st_ino, before.st_ino);
    if (saved >= 0) {
        ::dup2(saved, 0);
        ::close(saved);
    } else {
        ::close(0);
    }
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
}

TEST(NSThread, PerformOnMainThreadWaitsOrQueues) {
    bool inline_ = false;
    NSThread::performOnMainThread([&] { inline_ = true; }, true);
    EXPECT_TRUE(inline_);
    bool queued = false;
    // Without waiting, the block is queued even when the caller is already on the main thread, so
    // queued stays false until the loop turns.
    NSThread::performOnMainThread([&] { queued = true; }, false);
    EXPECT_FALSE(queued);
    EXPECT_TRUE(runMainLoopUntil([&] { return queued; }));

    std::atomic<bool> workerSawResult{false};
    int value = 0;
    // The worker blocks until the main thread has run its block, so the main thread must turn its
    // loop below rather than wait for the worker. value can be a plain int because the worker
    // reads it after the waiting call returns.
    NSThread::detachNewThreadWithBlock([&] {
        NSThread::performOnMainThread([&] { value = 7; }, true);
        workerSawResult = value == 7;
    });
    EXPECT_TRUE(runMainLoopUntil([&] { return workerSawResult.load(); }));
}

TEST(NSLock, ExcludesOtherThreadsAndHonoursDeadlines) {
    NSLock lock;
    lock.lock();
    std::atomic<bool> otherGotIt{true};
    std::atomic<bool> beforePastDate{true};
    std::thread other([&] {
        otherGotIt = lock.tryLock();
        // The deadline has already passed and the lock is held, so the call has to answer false
        // instead of waiting.
        beforePastDate = lock.lockBeforeDate(NSDate::dateWithTimeIntervalSinceNow(-1));
    });
    other.join();
    EXPECT_FALSE(otherGotIt);
    EXPECT_FALSE(beforePastDate);
    lock.unlock();
    EXPECT_TRUE(lock.lockBeforeDate(NSDate::dateWithTimeIntervalSinceNow(1)));
    lock.unlock();
    { std::lock_guard guard(lock); }  // Lockable

    NSRecursiveLock recursive;
    recursive.lock();
    EXPECT_TRUE(recursive.tryLock());
    // Two successful takes need two unlocks before another thread could have the lock.
    recursive.unlock();
    recursive.unlock();
}

TEST(NSCondition, HandsWorkFromProducerToConsumer) {
    NSCondition condition;
    std::vector<int> items;
    std::thread producer([&] {
        for (int i = 0; i < 100; ++i) {
            std::lock_guard guard(condition);
            items.push_back(i);
            condition.signal();
        }
    });
    int consumed = 0;
    condition.lock();
    while (consumed < 100) {
        while (items.empty()) condition.wait();
        // Several items may be added before the consumer wakes, so it counts items and not
        // signals.
        consumed += static_cast<int>(items.size());
        items.clear();
    }
    // Each signal was sent while the producer held the lock, so once the hundredth item has been
    // taken no signal is left to wake this wait, and it ends at its deadline.
    EXPECT_FALSE(condition.waitUntilDate(NSDate::dateWithTimeIntervalSinceNow(0.001)));
    condition.unlock();
    producer.join();
    EXPECT_EQ(consumed, 100);
}

TEST(NSConditionLock, PassesTurnsByConditionAndTimesOut) {
    // Two threads take turns: the worker waits for 1 and answers 2, the test thread waits for 2.
    NSConditionLock lock(0);
    std::vector<int> order;
    std::thread worker([&] {
        for (int round = 0; round < 3; ++round) {
            lock.lockWhenCondition(1);
            order.push_back(1);
            lock.unlockWithCondition(2);
        }
    });
    for (int round = 0; round < 3; ++round) {
        // lock() takes the lock whatever the condition is. The worker cannot slip in here, because
        // it waits for 1 and the condition is 0 at the start of each round: 0 lets the test in, 1
        // the worker, 2 the test again.
        lock.lock();
        order.push_back(0);
        lock.unlockWithCondition(1);
        ASSERT_TRUE(lock.lockWhenCondition_beforeDate(2, NSDate::dateWithTimeIntervalSinceNow(5)));
        lock.unlockWithCondition(0);
    }
    worker.join();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 0, 1, 0, 1}));

    // A condition that never comes: the timed wait answers false without the lock, even when NSDate's
    // clock stands still (the deadline is read once).
    NSDate::setClock([] { return 1000.0; });
    // With the clock fixed at 1000.0 the deadline is 1000.05, which that clock will not reach, so
    // the 0.05 seconds must be measured in another way.
    EXPECT_FALSE(lock.lockWhenCondition_beforeDate(7, NSDate::dateWithTimeIntervalSinceNow(0.05)));
    NSDate::setClock(nullptr);
    // The last round left the condition at 0, so 7 is refused and 0 is granted. tryLock then fails
    // because the lock is held, and the plain unlock leaves the condition as it was.
    EXPECT_FALSE(lock.tryLockWhenCondition(7));
    EXPECT_TRUE(lock.tryLockWhenCondition(0));
    EXPECT_FALSE(lock.tryLock());
    lock.unlock();
    EXPECT_EQ(lock.condition(), 0);
}

// counter is a plain long, so four threads of 1000 rounds reach 4000 reliably just when the lock
// on a's address keeps them apart.
TEST(Synchronized, ExcludesPerObjectAndIsRecursive) {
    int a = 0;
    int b = 0;
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 1000; ++i) {
                QV_SYNCHRONIZED(&a) {
                    QV_SYNCHRONIZED(&a) { ++counter; }  // the same object again: no deadlock
                }
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(counter, 4000);

    // Another object's lock is independent: holding a's does not block b's on another thread.
    Synchronized holdA(&a);
    std::atomic<bool> tookB{false};
    // Joined while holdA is still in scope; if both addresses shared one lock, the join would not
    // return.
    std::thread other([&] {
        Synchronized holdB(&b);
        tookB = true;
    });
    other.join();
    EXPECT_TRUE(tookB);
    Synchronized none(nullptr);  // no lock, no crash
}

}  // namespace
