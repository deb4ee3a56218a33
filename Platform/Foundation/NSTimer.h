#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

#include "Dispatch/MonotonicClock.h"
#include "Foundation/NSDate.h"
#include "Foundation/NSObject.h"

class NSRunLoop;

// A timer fired by a run loop. Its times are kept on MonotonicClock; fireDate() and
// setFireDate() translate through NSDate's clock at the moment of the call, so moving NSDate's clock
// (tests do) neither fires nor delays a timer. Tolerance is not modelled.
class NSTimer : public NSObject {
public:
    using Block = std::function<void(NSTimer&)>;
    using Clock = MonotonicClock;

    // Made and added to the current thread's run loop.
    static std::shared_ptr<NSTimer> scheduledTimerWithTimeInterval_repeats_block(NSTimeInterval interval,
                                                                                 bool repeats, Block block);
    // Made only; add it with NSRunLoop::addTimer_forMode.
    static std::shared_ptr<NSTimer> timerWithTimeInterval_repeats_block(NSTimeInterval interval, bool repeats,
                                                                        Block block);

    NSTimer(NSTimeInterval interval, bool repeats, Block block);

    // Calls the block now; a non-repeating timer is then invalidated, a repeating one keeps its schedule.
    void fire();
    // Stops the timer for good and releases its block. Safe from any thread.
    void invalidate();
    bool isValid() const { return valid_.load(); }

    NSDate fireDate() const;
    void setFireDate(NSDate date);
    NSTimeInterval timeInterval() const { return interval_; }
    bool repeats() const { return repeats_; }
    NSTimeInterval tolerance() const { return tolerance_; }
    void setTolerance(NSTimeInterval tolerance) { tolerance_ = tolerance; }
    // Whether a firing is work the loop ran (true by default). A timer that only keeps an endless
    // motion going (a spinner's next step) is none: a turn that fired nothing else answers that it
    // ran nothing (NSRunLoop::runOnceBefore), so a host waiting for the loop to go quiet gets there.
    bool countsAsWork() const { return countsAsWork_.load(); }
    void setCountsAsWork(bool counts) { countsAsWork_ = counts; }

private:
    friend class NSRunLoop;

    Clock::time_point fireTime() const;
    void setFireTime(Clock::time_point time);
    // Called by the run loop when the fire time has come.
    void fireFromRunLoop(Clock::time_point now);

    const NSTimeInterval interval_;
    const bool repeats_;
    std::atomic<bool> valid_{true};
    std::atomic<bool> countsAsWork_{true};
    NSTimeInterval tolerance_ = 0;
    mutable std::mutex mutex_;
    Block block_;
    Clock::time_point fireTime_;
    std::weak_ptr<NSRunLoop> runLoop_;
    uint64_t order_ = 0;
};
