// Groups and semaphores.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <utility>
#include <vector>

#include "Dispatch/Dispatch.h"
#include "Dispatch/DispatchQueue.h"
#include "Dispatch/MonotonicClock.h"
#include "Dispatch/WorkerPool.h"

namespace {

// Time-outs are measured from the call: an advance of MonotonicClock during the wait does not end it.
std::chrono::steady_clock::time_point steadyDeadline(dispatch_time_t when) {
    // MonotonicClock can be ahead of steady_clock, so the time left is carried over, not the time
    // point. With an offset of 5 s and steady time 4 s, a deadline of 12 s has 3 s left and
    // becomes steady time 7 s.
    auto deadline = MonotonicClock::time_point(std::chrono::nanoseconds(static_cast<int64_t>(when)));
    return std::chrono::steady_clock::now() + MonotonicClock::waitTimeUntil(deadline);
}

// Waits until `ready` holds or the dispatch deadline passes; answers whether it holds.
template <class Predicate>
bool waitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, dispatch_time_t timeout,
               Predicate ready) {
    // Tested before the timeout, so DISPATCH_TIME_NOW works as a poll that can still succeed. The
    // caller must hold `lock`, which also guards what `ready` reads.
    if (ready()) return true;
    if (timeout == DISPATCH_TIME_NOW) return false;
    // Constructed only past both quick exits, so a call that does not wait never opens the scope.
    WorkerPool::BlockingScope blocking;
    if (timeout == DISPATCH_TIME_FOREVER) {
        cv.wait(lock, ready);
        return true;
    }
    return cv.wait_until(lock, steadyDeadline(timeout), ready);
}

}  // namespace

// Counts the work entered and not yet left. Notifications are handed out once, when the count
// falls to zero, and the group can then be used again.
class DispatchGroup {
public:
    std::mutex mutex;
    std::condition_variable empty;
    long count = 0;
    std::vector<std::pair<dispatch_queue_t, dispatch_block_t>> notifications;
};

class DispatchSemaphore {
public:
    explicit DispatchSemaphore(long initial) : value(initial) {}
    std::mutex mutex;
    std::condition_variable available;
    // What waiters test and take; a wake-up alone grants nothing, since another thread may take
    // the unit first.
    long value;
    long waiters = 0;
};

dispatch_group_t dispatch_group_create() { return std::make_shared<DispatchGroup>(); }

void dispatch_group_enter(const dispatch_group_t& group) {
    if (!group) return;
    std::lock_guard lock(group->mutex);
    ++group->count;
}

void dispatch_group_leave(const dispatch_group_t& group) {
    if (!group) return;
    std::vector<std::pair<dispatch_queue_t, dispatch_block_t>> ready;
    {
        std::lock_guard lock(group->mutex);
        // The count stays at zero, so a surplus leave does not cancel out a later enter.
        if (group->count == 0) {
            std::fputs("dispatch_group_leave: unbalanced call ignored\n", stderr);
            return;
        }
        if (--group->count > 0) return;
        // Taken out under the lock but queued after it, so dispatch_async() runs without the
        // group's lock.
        ready.swap(group->notifications);
        // Waiting uses nothing up, so all waiters may go on together.
        group->empty.notify_all();
    }
    for (auto& [queue, block] : ready) dispatch_async(queue, std::move(block));
}

void dispatch_group_async(const dispatch_group_t& group, const dispatch_queue_t& queue, dispatch_block_t block) {
    if (!group || !queue || !block) return;
    // Entered before the block is queued; otherwise a wait or notify right after this call could
    // find the group empty.
    dispatch_group_enter(group);
    dispatch_async(queue, [group, block = std::move(block)] {
        block();
        dispatch_group_leave(group);
    });
}

void dispatch_group_notify(const dispatch_group_t& group, const dispatch_queue_t& queue, dispatch_block_t block) {
    if (!group || !queue || !block) return;
    {
        // Checking the count and storing the block under one lock keeps the last leave from
        // slipping in between and stranding the block.
        std::lock_guard lock(group->mutex);
        if (group->count > 0) {
            group->notifications.emplace_back(queue, std::move(block));
            return;
        }
    }
    dispatch_async(queue, std::move(block));
}

long dispatch_group_wait(const dispatch_group_t& group, dispatch_time_t timeout) {
    // A null group counts as empty and answers 0, whereas waiting on a null semaphore answers 1,
    // the failure result.
    if (!group) return 0;
    std::unique_lock lock(group->mutex);
    return waitUntil(group->empty, lock, timeout, [&] { return group->count == 0; }) ? 0 : 1;
}

dispatch_semaphore_t dispatch_semaphore_create(long value) {
    if (value < 0) return nullptr;
    return std::make_shared<DispatchSemaphore>(value);
}

long dispatch_semaphore_wait(const dispatch_semaphore_t& semaphore, dispatch_time_t timeout) {
    if (!semaphore) return 1;
    std::unique_lock lock(semaphore->mutex);
    ++semaphore->waiters;
    bool taken = waitUntil(semaphore->available, lock, timeout, [&] { return semaphore->value > 0; });
    --semaphore->waiters;
    if (!taken) return 1;
    // The lock has been held since the predicate was true, so value is at least 1 here and cannot
    // go negative.
    --semaphore->value;
    return 0;
}

long dispatch_semaphore_signal(const dispatch_semaphore_t& semaphore) {
    if (!semaphore) return 0;
    std::lock_guard lock(semaphore->mutex);
    ++semaphore->value;
    // Answers 1 only when some thread is inside a wait; the unit is stored in either case.
    if (semaphore->waiters == 0) return 0;
    semaphore->available.notify_one();
    return 1;
}
