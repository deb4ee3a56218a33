/*
 * Implements the waiting side of the lock types: timed locking for NSLock and NSRecursiveLock,
 * waits for NSCondition, and all of NSConditionLock. Date limits become steady-clock deadlines in
 * lockDeadline, and waits that may block run inside a WorkerPool::BlockingScope. NSConditionLock
 * is a held flag and a condition number guarded by a briefly held mutex, with changed_ announcing
 * each unlock.
 */
#include "Foundation/NSLock.h"

#include <chrono>

#include "Dispatch/WorkerPool.h"

namespace {
// NSDate deadlines are read against NSDate's clock once, then waited for on the monotonic clock.
std::chrono::steady_clock::time_point lockDeadline(NSDate limit) {
    double seconds = limit.timeIntervalSinceNow();
    if (seconds <= 0) return std::chrono::steady_clock::now();
    // Caps the wait at about 31 years so that a far-future date cannot overflow the clock's
    // integer ticks: 1e9 seconds is 1e18 nanoseconds, within 64 bits.
    if (seconds > 1e9) seconds = 1e9;
    return std::chrono::steady_clock::now() +
           std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
}

template <class Mutex>
bool lockBefore(Mutex& mutex, NSDate limit) {
    // A free mutex is taken even when the limit has passed, so a past date acts as a plain try.
    if (mutex.try_lock()) return true;
    if (limit.timeIntervalSinceNow() <= 0) return false;
    WorkerPool::BlockingScope blocking;
    return mutex.try_lock_until(lockDeadline(limit));
}
}  // namespace

bool NSLock::lockBeforeDate(NSDate limit) { return lockBefore(mutex_, limit); }

bool NSRecursiveLock::lockBeforeDate(NSDate limit) { return lockBefore(mutex_, limit); }

void NSCondition::wait() {
    WorkerPool::BlockingScope blocking;
    // The caller must already hold mutex_, which is adopted here, not locked again. release() then
    // drops the wrapper without unlocking, so the caller still holds the mutex on return. Wakeups
    // can be spurious, so callers should recheck their state in a loop.
    std::unique_lock lock(mutex_, std::adopt_lock);
    condition_.wait(lock);
    lock.release();
}

bool NSCondition::waitUntilDate(NSDate limit) {
    WorkerPool::BlockingScope blocking;
    std::unique_lock lock(mutex_, std::adopt_lock);
    // False means the deadline passed; the mutex is held again either way.
    bool signalled = condition_.wait_until(lock, lockDeadline(limit)) == std::cv_status::no_timeout;
    lock.release();
    return signalled;
}

int64_t NSConditionLock::condition() const {
    std::lock_guard guard(mutex_);
    return condition_;
}

// A null condition accepts any value and a null limit waits without end. mutex_ is released on
// return; held_ is what keeps others out.
bool NSConditionLock::acquire(const int64_t* condition, const NSDate* limit) {
    std::unique_lock guard(mutex_);
    auto ready = [&] { return !held_ && (!condition || condition_ == *condition); };
    if (!ready()) {
        if (limit && limit->timeIntervalSinceNow() <= 0) return false;
        WorkerPool::BlockingScope blocking;
        if (!limit) {
            changed_.wait(guard, ready);
        } else if (!changed_.wait_until(guard, lockDeadline(*limit), ready)) {
            return false;
        }
    }
    held_ = true;
    return true;
}

void NSConditionLock::lock() { acquire(nullptr, nullptr); }

bool NSConditionLock::tryLock() {
    std::lock_guard guard(mutex_);
    if (held_) return false;
    held_ = true;
    return true;
}

bool NSConditionLock::lockBeforeDate(NSDate limit) { return acquire(nullptr, &limit); }

void NSConditionLock::lockWhenCondition(int64_t condition) { acquire(&condition, nullptr); }

bool NSConditionLock::tryLockWhenCondition(int64_t condition) {
    std::lock_guard guard(mutex_);
    if (held_ || condition_ != condition) return false;
    held_ = true;
    return true;
}

bool NSConditionLock::lockWhenCondition_beforeDate(int64_t condition, NSDate limit) {
    return acquire(&condition, &limit);
}

void NSConditionLock::unlock() {
    {
        std::lock_guard guard(mutex_);
        held_ = false;
    }
    changed_.notify_all();
}

void NSConditionLock::unlockWithCondition(int64_t condition) {
    {
        std::lock_guard guard(mutex_);
        held_ = false;
        condition_ = condition;
    }
    // Wakes every waiter because each may want a different number: after unlockWithCondition(2),
    // waking just one that waits for 1 would leave the one waiting for 2 asleep.
    changed_.notify_all();
}
