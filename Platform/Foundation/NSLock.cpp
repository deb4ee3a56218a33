#include "Foundation/NSLock.h"

#include <chrono>

#include "Dispatch/WorkerPool.h"

namespace {
// NSDate deadlines are read against NSDate's clock once, then waited for on the monotonic clock.
std::chrono::steady_clock::time_point steadyDeadline(NSDate limit) {
    double seconds = limit.timeIntervalSinceNow();
    if (seconds <= 0) return std::chrono::steady_clock::now();
    if (seconds > 1e9) seconds = 1e9;
    return std::chrono::steady_clock::now() +
           std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
}

template <class Mutex>
bool lockBefore(Mutex& mutex, NSDate limit) {
    if (mutex.try_lock()) return true;
    if (limit.timeIntervalSinceNow() <= 0) return false;
    WorkerPool::BlockingScope blocking;
    return mutex.try_lock_until(steadyDeadline(limit));
}
}  // namespace

bool NSLock::lockBeforeDate(NSDate limit) { return lockBefore(mutex_, limit); }

bool NSRecursiveLock::lockBeforeDate(NSDate limit) { return lockBefore(mutex_, limit); }

void NSCondition::wait() {
    WorkerPool::BlockingScope blocking;
    std::unique_lock lock(mutex_, std::adopt_lock);
    condition_.wait(lock);
    lock.release();
}

bool NSCondition::waitUntilDate(NSDate limit) {
    WorkerPool::BlockingScope blocking;
    std::unique_lock lock(mutex_, std::adopt_lock);
    bool signalled = condition_.wait_until(lock, steadyDeadline(limit)) == std::cv_status::no_timeout;
    lock.release();
    return signalled;
}
