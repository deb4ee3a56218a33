#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "Dispatch/MonotonicClock.h"
#include "Foundation/NSDate.h"
#include "Foundation/NSObject.h"

class NSTimer;

// Modes are accepted and ignored: every source runs in every mode.
inline constexpr std::string_view NSDefaultRunLoopMode = "kCFRunLoopDefaultMode";
inline constexpr std::string_view NSRunLoopCommonModes = "kCFRunLoopCommonModes";

// A thread's run loop: timers, delayed performs keyed by target, blocks queued for the loop, and, for
// the main thread's loop, the main dispatch queue. Only the loop's own thread runs it; any thread may
// add work to it, and adding work wakes it.
//
// Times are on MonotonicClock (the system's monotonic clock, which tests may move forward). Dates given
// as NSDate are read against NSDate's (settable) clock once, when the call is made, and turned into a
// deadline on MonotonicClock.
//
// One turn (a "batch"): the blocks queued so far, the main-queue blocks queued so far, the delayed
// performs that are due and the timers that are due, in that order, each group in order of time.
class NSRunLoop : public NSObject {
public:
    using Clock = MonotonicClock;

    // The main thread's loop (the process's initial thread).
    static std::shared_ptr<NSRunLoop> mainRunLoop();
    // The calling thread's loop, made on first use (NSThread::runLoop() of the current thread).
    static std::shared_ptr<NSRunLoop> currentRunLoop();
    // A new loop for a thread other than the main one (NSThread keeps its thread's loop).
    static std::shared_ptr<NSRunLoop> makeThreadRunLoop();

    void addTimer_forMode(const std::shared_ptr<NSTimer>& timer, std::string_view mode = NSDefaultRunLoopMode);

    // Runs the block in the loop's next turn.
    void performBlock(std::function<void()> block);

    // performSelector:withObject:afterDelay: keyed by a target address and a key (the selector's
    // name, or anything that tells the requests of one target apart). The loop holds the block, and
    // what it captures, until it runs or is cancelled.
    void performAfterDelay(const void* target, std::string key, NSTimeInterval delay, std::function<void()> block);
    // Cancels this loop's pending requests of the target (of one key only, in the second form).
    void cancelPreviousPerformRequests(const void* target);
    void cancelPreviousPerformRequests(const void* target, const std::string& key);

    // Runs one turn; when nothing was ready, waits for work until the date and runs the turn it
    // brings. Answers false at once when the loop has nothing that could ever wake it (no timers,
    // performs or input sources; the main loop always has the main queue).
    bool runMode_beforeDate(std::string_view mode, NSDate limit);
    // Runs turns until the date, or until the loop has nothing left that could wake it.
    void runUntilDate(NSDate limit);
    // The program's main loop: runs turns until stop().
    void run();
    // Makes run() return after the current turn. Safe from any thread.
    void stop();
    // Ends a wait in progress (or the next one) at once. Safe from any thread.
    void wakeUp();

    // One turn, waiting until `deadline` (on Clock) when nothing is ready. Answers whether anything ran
    // (timers that do not count as work, NSTimer::countsAsWork, are run without counting).
    bool runOnceBefore(Clock::time_point deadline);

    // Something that will bring work later (a connection, a port) keeps a loop with no timers running.
    void addInputSource();
    void removeInputSource();

    // A wait of the loop's thread that also ends when something else needs that thread (a window
    // system's input, which only that thread may read). While one is set, the loop waits in
    // `wait(deadline)` instead of on its own condition (`Clock::time_point::max()`: no deadline), and
    // whatever would end the loop's own wait calls `interrupt()` instead, from any thread, at most once
    // per wait. An interrupt that comes before `wait` has begun must still end that wait, so it is
    // something the waiter keeps (an event in its queue), not a signal that can be missed. Set it on
    // the loop's thread; an empty `wait` goes back to the loop's own.
    struct ExternalWait {
        std::function<void(Clock::time_point deadline)> wait;
        std::function<void()> interrupt;
    };
    void setExternalWait(ExternalWait wait);

    bool isMainRunLoop() const { return isMain_; }

    explicit NSRunLoop(bool isMain);

private:
    friend class NSTimer;

    struct Perform {
        const void* target;
        std::string key;
        Clock::time_point due;
        uint64_t order;
        std::function<void()> block;
    };

    bool runTurn();
    // Ends the loop's wait, its own or the external one; lets the lock go first.
    void signalWait(std::unique_lock<std::mutex>& lock);
    bool hasSourcesLocked() const;
    Clock::time_point nextDueLocked() const;

    const bool isMain_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool woken_ = false;
    bool stopRequested_ = false;
    int inputSources_ = 0;
    uint64_t nextOrder_ = 0;
    std::vector<std::function<void()>> blocks_;
    std::vector<std::shared_ptr<Perform>> performs_;
    std::vector<std::shared_ptr<NSTimer>> timers_;
    std::shared_ptr<const ExternalWait> externalWait_;
    bool waitingExternally_ = false;  // in externalWait_->wait, and not yet interrupted
};
