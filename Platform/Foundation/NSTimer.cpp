/*
 * Implements timers that a run loop fires once or repeatedly. A timer holds its block and due time
 * under a mutex and points weakly at its loop, which calls fireFromRunLoop when the time comes.
 * Changing the time or invalidating wakes the loop so that it can plan its sleep anew. Blocks are
 * called with the mutex released, because they may call back into the timer.
 */
#include "Foundation/NSTimer.h"

#include "Foundation/NSRunLoop.h"

namespace {
NSTimer::Clock::duration seconds(NSTimeInterval interval) {
    if (interval > 1e9) interval = 1e9;  // far enough to be never, near enough not to overflow
    if (interval < -1e9) interval = -1e9;
    return std::chrono::duration_cast<NSTimer::Clock::duration>(std::chrono::duration<double>(interval));
}
}  // namespace

std::shared_ptr<NSTimer> NSTimer::timerWithTimeInterval_repeats_block(NSTimeInterval interval, bool repeats,
                                                                      Block block) {
    return std::make_shared<NSTimer>(interval, repeats, std::move(block));
}

std::shared_ptr<NSTimer> NSTimer::scheduledTimerWithTimeInterval_repeats_block(NSTimeInterval interval, bool repeats,
                                                                               Block block) {
    auto timer = timerWithTimeInterval_repeats_block(interval, repeats, std::move(block));
    NSRunLoop::currentRunLoop()->addTimer_forMode(timer);
    return timer;
}

// A non-positive interval counts as 0.1 ms, as the platform does.
NSTimer::NSTimer(NSTimeInterval interval, bool repeats, Block block)
    : interval_(interval > 0 ? interval : 0.0001),
      repeats_(repeats),
      block_(std::move(block)),
      fireTime_(Clock::now() + seconds(interval_)) {}

void NSTimer::fire() {
    if (!valid_) return;
    Block block;
    {
        // The block is copied under the lock and called without it, so it may invalidate or
        // reschedule this timer, and stays alive even if invalidate() drops block_ meanwhile.
        std::lock_guard lock(mutex_);
        block = block_;
    }
    if (block) block(*this);
    if (!repeats_) invalidate();
}

void NSTimer::invalidate() {
    Block dropped;  // released outside the lock: it may own the timer's owner
    // The exchange lets just one caller go on to wake the loop, however many invalidate at once.
    bool wasValid = valid_.exchange(false);
    {
        std::lock_guard lock(mutex_);
        dropped = std::move(block_);
    }
    if (!wasValid) return;
    std::shared_ptr<NSRunLoop> loop;
    {
        std::lock_guard lock(mutex_);
        loop = runLoop_.lock();
    }
    if (loop) loop->wakeUp();  // lets the loop drop it and recompute its next wake-up
}

NSDate NSTimer::fireDate() const {
    // Negative when the timer is overdue, which gives a date in the past.
    auto remaining = std::chrono::duration<double>(fireTime() - Clock::now()).count();
    return NSDate::date().dateByAddingTimeInterval(remaining);
}

void NSTimer::setFireDate(NSDate date) { setFireTime(Clock::now() + seconds(date.timeIntervalSinceNow())); }

NSTimer::Clock::time_point NSTimer::fireTime() const {
    std::lock_guard lock(mutex_);
    return fireTime_;
}

void NSTimer::setFireTime(Clock::time_point time) {
    std::shared_ptr<NSRunLoop> loop;
    {
        std::lock_guard lock(mutex_);
        fireTime_ = time;
        loop = runLoop_.lock();
    }
    if (loop) loop->wakeUp();
}

void NSTimer::fireFromRunLoop(Clock::time_point now) {
    Block block;
    {
        std::lock_guard lock(mutex_);
        if (!valid_ || fireTime_ > now) return;
        if (repeats_) {
            // Missed firings are skipped: the next one is the first future tick of the schedule.
            auto step = seconds(interval_);
            fireTime_ += step;
            // With a step of 10, due at 100 and now 135: the first step gives 110, then (25 / 10 +
            // 1) * 10 = 30 gives 140. The schedule moves before the block runs, so a setFireDate
            // inside the block has the last word.
            if (fireTime_ <= now) fireTime_ += ((now - fireTime_) / step + 1) * step;
        }
        block = block_;
    }
    if (block) block(*this);
    if (!repeats_) invalidate();
}
