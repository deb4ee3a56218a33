#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Dispatch/Dispatch.h"
#include "Dispatch/MonotonicClock.h"
#include "Foundation/NSDate.h"
#include "Foundation/NSRunLoop.h"
#include "Foundation/NSThread.h"
#include "Foundation/NSTimer.h"
#include "Support/RunLoopTestSupport.h"

namespace {

using namespace std::chrono_literals;

// An external wait that keeps its interrupts until a wait takes them, as a window system's queue
// keeps a pushed event; `input()` ends a wait as the window system's input would.
class RecordingWaiter {
public:
    NSRunLoop::ExternalWait make() {
        return {[this](MonotonicClock::time_point deadline) {
                    std::unique_lock lock(mutex_);
                    deadlines_.push_back(deadline);
                    changed_.notify_all();
                    // Bounded, so a lost interrupt fails the test instead of hanging it.
                    changed_.wait_for(lock, std::min<MonotonicClock::duration>(MonotonicClock::waitTimeUntil(deadline), 5s),
                                      [this] { return pending_ > 0 || input_; });
                    pending_ = 0;
                    input_ = false;
                },
                [this] {
                    std::lock_guard lock(mutex_);
                    ++pending_;
                    ++interrupts_;
                    changed_.notify_all();
                }};
    }
    void input() {
        std::lock_guard lock(mutex_);
        input_ = true;
        changed_.notify_all();
    }
    // Waits, at most 5 s, until `count` waits have begun.
    bool waitForWaits(size_t count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 5s, [&] { return deadlines_.size() >= count; });
    }
    std::vector<MonotonicClock::time_point> deadlines() {
        std::lock_guard lock(mutex_);
        return deadlines_;
    }
    int interrupts() {
        std::lock_guard lock(mutex_);
        return interrupts_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<MonotonicClock::time_point> deadlines_;
    int pending_ = 0, interrupts_ = 0;
    bool input_ = false;
};

// A loop whose thread must also wait on something else sleeps in that wait until its input, its own
// next timer or work from another thread, and is never left sleeping on work it was given.
TEST(NSRunLoop, AnExternalWaitSleepsUntilItsInputTheNextTimerOrWork) {
    auto loop = NSRunLoop::makeThreadRunLoop();  // driven from this thread; nothing else posts to it
    loop->addInputSource();
    RecordingWaiter waiter;
    loop->setExternalWait(waiter.make());

    // Nothing to do: one wait, until the next timer an hour away, ended by input alone.
    auto timer = NSTimer::timerWithTimeInterval_repeats_block(3600, false, [](NSTimer&) {});
    loop->addTimer_forMode(timer);
    std::thread user([&] {
        if (waiter.waitForWaits(1)) waiter.input();
    });
    const auto start = MonotonicClock::now();
    EXPECT_FALSE(loop->runOnceBefore(MonotonicClock::time_point::max()));
    user.join();
    ASSERT_EQ(waiter.deadlines().size(), 1u);
    EXPECT_GE(waiter.deadlines()[0], start + 3599s);
    EXPECT_LE(waiter.deadlines()[0], MonotonicClock::now() + 3600s);
    EXPECT_EQ(waiter.interrupts(), 0);
    timer->invalidate();

    // Work from another thread ends the wait with one interrupt, however much of it comes.
    std::atomic<int> ran{0};
    std::thread worker([&] {
        if (!waiter.waitForWaits(2)) return;
        for (int i = 0; i < 3; ++i) loop->performBlock([&] { ++ran; });
    });
    EXPECT_TRUE(loop->runOnceBefore(MonotonicClock::time_point::max()));
    worker.join();
    EXPECT_EQ(waiter.interrupts(), 1);
    while (ran < 3) ASSERT_TRUE(loop->runOnceBefore(MonotonicClock::now()));

    // A wake-up or work given before the loop waits: it runs, and the loop does not sleep on it.
    loop->performBlock([&] { ++ran; });
    EXPECT_TRUE(loop->runOnceBefore(MonotonicClock::time_point::max()));
    EXPECT_EQ(ran, 4);
    EXPECT_EQ(waiter.deadlines().size(), 2u);

    // Taken away, the loop waits on its own again.
    loop->setExternalWait({});
    EXPECT_FALSE(loop->runOnceBefore(MonotonicClock::now() + 5ms));
    EXPECT_EQ(waiter.deadlines().size(), 2u);
    loop->removeInputSource();
}

TEST(NSTimer, RepeatingTimerFiresUntilInvalidated) {
    int ticks = 0;
    auto timer = NSTimer::scheduledTimerWithTimeInterval_repeats_block(0.002, true, [&](NSTimer& t) {
        if (++ticks == 3) t.invalidate();
    });
    EXPECT_TRUE(timer->isValid());
    EXPECT_TRUE(timer->repeats());
    EXPECT_TRUE(runMainLoopUntil([&] { return !timer->isValid(); }));
    EXPECT_EQ(ticks, 3);
    // An invalidated timer never fires again, even when asked to.
    timer->fire();
    EXPECT_EQ(ticks, 3);
}

TEST(NSTimer, OneShotTimerFiresOnceAndInvalidatesItself) {
    int ticks = 0;
    bool later = false;
    auto timer = NSTimer::scheduledTimerWithTimeInterval_repeats_block(0.001, false, [&](NSTimer&) { ++ticks; });
    NSTimer::scheduledTimerWithTimeInterval_repeats_block(0.03, false, [&](NSTimer&) { later = true; });
    EXPECT_TRUE(runMainLoopUntil([&] { return later; }));
    EXPECT_EQ(ticks, 1);
    EXPECT_FALSE(timer->isValid());
}

TEST(NSTimer, TimersFireInOrderOfFireDate) {
    std::vector<int> order;
    auto late = NSTimer::timerWithTimeInterval_repeats_block(0.02, false, [&](NSTimer&) { order.push_back(2); });
    auto early = NSTimer::timerWithTimeInterval_repeats_block(0.001, false, [&](NSTimer&) { order.push_back(1); });
    NSRunLoop::mainRunLoop()->addTimer_forMode(late);
    NSRunLoop::mainRunLoop()->addTimer_forMode(early, NSRunLoopCommonModes);
    EXPECT_TRUE(runMainLoopUntil([&] { return order.size() == 2; }));
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST(NSTimer, MovingTheDateClockNeitherFiresNorDelaysATimer) {
    double fakeNow = 1000;
    NSDate::setClock([&] { return fakeNow; });
    bool fired = false;
    auto timer = NSTimer::scheduledTimerWithTimeInterval_repeats_block(3600, false, [&](NSTimer&) { fired = true; });
    EXPECT_NEAR(timer->fireDate().timeIntervalSinceReferenceDate(), 4600, 1);
    fakeNow += 7200;  // the date clock jumps past the fire date
    NSRunLoop::mainRunLoop()->runMode_beforeDate(NSDefaultRunLoopMode, NSDate::dateWithTimeIntervalSinceNow(0.01));
    EXPECT_FALSE(fired);
    // The fire date moves with the date clock: it is still an hour away.
    EXPECT_NEAR(timer->fireDate().timeIntervalSinceNow(), 3600, 1);
    timer->setFireDate(NSDate::date());
    EXPECT_TRUE(runMainLoopUntil([&] { return fired; }));
    NSDate::setClock(nullptr);
}

TEST(NSTimer, AdvancingTheMonotonicClockFiresLongTimersAndPerforms) {
    int ticks = 0;
    bool performed = false;
    auto timer = NSTimer::scheduledTimerWithTimeInterval_repeats_block(300, true, [&](NSTimer&) { ++ticks; });
    NSRunLoop::mainRunLoop()->performAfterDelay(&ticks, "check", 15, [&] { performed = true; });
    EXPECT_NEAR(timer->fireDate().timeIntervalSinceNow(), 300, 1);
    MonotonicClock::advanceSeconds(15);
    EXPECT_TRUE(runMainLoopUntil([&] { return performed; }));
    EXPECT_EQ(ticks, 0);
    MonotonicClock::advanceSeconds(285);
    EXPECT_TRUE(runMainLoopUntil([&] { return ticks == 1; }));
    // The schedule goes on from the fire date, not from when the loop got to it.
    EXPECT_NEAR(timer->fireDate().timeIntervalSinceNow(), 300, 1);
    MonotonicClock::advanceSeconds(900);  // three periods at once: missed firings are merged into one
    EXPECT_TRUE(runMainLoopUntil([&] { return ticks == 2; }));
    timer->invalidate();
}

struct Target {};

TEST(NSRunLoop, DelayedPerformsRunInOrderAndCanBeCancelled) {
    Target a;
    Target b;
    auto loop = NSRunLoop::currentRunLoop();
    EXPECT_EQ(loop, NSRunLoop::mainRunLoop());
    std::vector<std::string> ran;
    loop->performAfterDelay(&a, "slowSearch", 0.0, [&] { ran.push_back("a.slowSearch"); });
    loop->performAfterDelay(&a, "startTicking", 0.0, [&] { ran.push_back("a.startTicking"); });
    loop->performAfterDelay(&b, "startTicking", 0.05, [&] { ran.push_back("b.startTicking"); });
    loop->performAfterDelay(&b, "check", 0.0, [&] { ran.push_back("b.check"); });
    loop->performAfterDelay(&b, "last", 0.1, [&] { ran.push_back("b.last"); });
    loop->cancelPreviousPerformRequests(&a, "slowSearch");
    EXPECT_TRUE(runMainLoopUntil([&] { return !ran.empty() && ran.back() == "b.last"; }));
    EXPECT_EQ(ran, (std::vector<std::string>{"a.startTicking", "b.check", "b.startTicking", "b.last"}));

    ran.clear();
    loop->performAfterDelay(&a, "x", 0.0, [&] { ran.push_back("a.x"); });
    loop->performAfterDelay(&a, "y", 0.0, [&] { ran.push_back("a.y"); });
    loop->performAfterDelay(&b, "z", 0.001, [&] { ran.push_back("b.z"); });
    loop->cancelPreviousPerformRequests(&a);
    EXPECT_TRUE(runMainLoopUntil([&] { return !ran.empty(); }));
    EXPECT_EQ(ran, (std::vector<std::string>{"b.z"}));
}

TEST(NSRunLoop, APerformCancelledByAnEarlierOneOfTheSameTurnDoesNotRun) {
    Target a;
    auto loop = NSRunLoop::mainRunLoop();
    bool cancelledRan = false;
    bool done = false;
    loop->performAfterDelay(&a, "first", 0, [&] { loop->cancelPreviousPerformRequests(&a, "second"); });
    loop->performAfterDelay(&a, "second", 0, [&] { cancelledRan = true; });
    loop->performAfterDelay(&a, "third", 0.01, [&] { done = true; });
    EXPECT_TRUE(runMainLoopUntil([&] { return done; }));
    EXPECT_FALSE(cancelledRan);
}

TEST(NSRunLoop, SecondaryThreadLoopRunsItsOwnTimersAndBlocks) {
    std::atomic<bool> emptyLoopAnsweredNo{false};
    std::atomic<int> fired{0};
    std::atomic<bool> blockRan{false};
    std::atomic<bool> finished{false};
    std::shared_ptr<NSRunLoop> threadLoop;
    auto loopReady = dispatch_semaphore_create(0);
    NSThread::detachNewThreadWithBlock([&] {
        auto loop = NSRunLoop::currentRunLoop();
        EXPECT_FALSE(loop->isMainRunLoop());
        emptyLoopAnsweredNo = !loop->runMode_beforeDate(NSDefaultRunLoopMode, NSDate::distantFuture());
        NSTimer::scheduledTimerWithTimeInterval_repeats_block(0.001, true, [&](NSTimer& timer) {
            if (++fired == 2) timer.invalidate();
        });
        loop->addInputSource();
        threadLoop = loop;
        dispatch_semaphore_signal(loopReady);
        while (!blockRan || fired < 2) loop->runMode_beforeDate(NSDefaultRunLoopMode, NSDate::distantFuture());
        loop->removeInputSource();
        finished = true;
        NSRunLoop::mainRunLoop()->wakeUp();
    });
    ASSERT_EQ(dispatch_semaphore_wait(loopReady, dispatch_time(DISPATCH_TIME_NOW, 5 * int64_t(NSEC_PER_SEC))), 0);
    threadLoop->performBlock([&] { blockRan = !NSThread::isMainThread(); });
    EXPECT_TRUE(runMainLoopUntil([&] { return finished.load(); }));
    EXPECT_TRUE(emptyLoopAnsweredNo);
    EXPECT_TRUE(blockRan);
    EXPECT_EQ(fired, 2);
}

TEST(NSRunLoop, StopEndsRunAndRunUntilDateReturnsAtTheDate) {
    auto loop = NSRunLoop::mainRunLoop();
    int turns = 0;
    dispatch_async(dispatch_get_main_queue(), [&] { ++turns; });
    dispatch_async(dispatch_get_main_queue(), [&] {
        ++turns;
        loop->stop();
    });
    loop->run();
    EXPECT_EQ(turns, 2);

    bool ran = false;
    dispatch_async(dispatch_get_main_queue(), [&] { ran = true; });
    loop->runUntilDate(NSDate::dateWithTimeIntervalSinceNow(0.01));
    EXPECT_TRUE(ran);
}

TEST(RunLoopTestSupport, TimesOutWhenTheConditionNeverHolds) {
    EXPECT_FALSE(runMainLoopUntil([] { return false; }, 0.02));
}

}  // namespace
