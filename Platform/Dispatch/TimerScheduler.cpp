/*
 * Keeps pending actions sorted by deadline and runs them on one detached thread, which sleeps
 * until the earliest is due. schedule() and cancel() edit two maps that change together under
 * mutex_: due_ gives the firing order, deadlines_ finds an entry by id. changed_ wakes the thread
 * for an earlier deadline, a clock advance or the shutdown, and also tells waitUntilEnded() that
 * the thread has finished.
 */
#include "Dispatch/TimerScheduler.h"

#include "Dispatch/MonotonicClock.h"
#include "System/ProcessShutdown.h"
#include "System/ThreadStart.h"

#include <chrono>
#include <thread>
#include <vector>

TimerScheduler& TimerScheduler::shared() {
    // Never destroyed: its thread lives as long as the process.
    static TimerScheduler* scheduler = new TimerScheduler();
    return *scheduler;
}

uint64_t TimerScheduler::nowNanos() { return MonotonicClock::nowNanos(); }

TimerScheduler::TimerScheduler() {
    // Every timer, every dispatch_after, waits on this thread: the program cannot go on without it.
    if (const int error = ThreadStart::detached("timers", [this] { run(); })) ThreadStart::exitForFailure(error);
    MonotonicClock::addAdvanceObserver([this] {
        // run() holds this lock from reading the clock until it waits, so the notification cannot
        // fall in between and be lost.
        std::lock_guard lock(mutex_);
        changed_.notify_one();
        return true;
    });
    ProcessShutdown::add(
        ProcessShutdown::Stage::Timers, "timers", [this] { stop(); },
        [this](ProcessShutdown::Clock::time_point deadline) { return waitUntilEnded(deadline); });
}

void TimerScheduler::stop() {
    std::map<std::pair<uint64_t, uint64_t>, std::function<void()>> dropped;  // destroyed after the lock
    std::lock_guard lock(mutex_);
    stopping_ = true;
    // Only entries still in due_ are dropped; a batch run() has already taken out is run to its
    // end.
    dropped.swap(due_);
    deadlines_.clear();
    changed_.notify_all();
}

bool TimerScheduler::waitUntilEnded(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    return changed_.wait_until(lock, deadline, [this] { return ended_; });
}

uint64_t TimerScheduler::schedule(uint64_t deadline, std::function<void()> action) {
    std::unique_lock lock(mutex_);
    uint64_t id = nextId_++;
    if (stopping_) {
        lock.unlock();  // the action, and what it holds, goes outside the lock
        return id;
    }
    // A later or equal deadline needs no wake-up, as the thread already wakes in time for the
    // current first entry.
    bool earliest = due_.empty() || deadline < due_.begin()->first.first;
    // The id in the key keeps equal deadlines apart and fires them in the order they were
    // scheduled.
    due_.emplace(std::make_pair(deadline, id), std::move(action));
    deadlines_.emplace(id, deadline);
    if (earliest) changed_.notify_one();
    return id;
}

// False can also mean that the action has been taken out and is about to run or running, so
// callers must cope with a late call.
bool TimerScheduler::cancel(uint64_t id) {
    std::function<void()> dropped;  // destroyed after the lock is released
    std::lock_guard lock(mutex_);
    auto found = deadlines_.find(id);
    if (found == deadlines_.end()) return false;
    auto entry = due_.find({found->second, id});
    dropped = std::move(entry->second);
    due_.erase(entry);
    deadlines_.erase(found);
    return true;
}

void TimerScheduler::run() {
    std::unique_lock lock(mutex_);
    std::vector<std::function<void()>> ready;
    for (;;) {
        if (stopping_) {
            ended_ = true;
            changed_.notify_all();
            return;
        }
        if (due_.empty()) {
            changed_.wait(lock);
            continue;
        }
        uint64_t now = nowNanos();
        uint64_t next = due_.begin()->first.first;
        if (next > now) {
            changed_.wait_for(lock, MonotonicClock::waitTimeUntil(MonotonicClock::time_point(std::chrono::nanoseconds(next))));
            continue;
        }
        // Everything due at this one reading goes into a single batch, in deadline order.
        while (!due_.empty() && due_.begin()->first.first <= now) {
            auto first = due_.begin();
            deadlines_.erase(first->first.second);
            ready.push_back(std::move(first->second));
            due_.erase(first);
        }
        // Actions call back into this object: a repeating source's fire() schedules its next tick,
        // which would deadlock if the lock were still held.
        lock.unlock();
        for (auto& action : ready) action();
        // Destroys the actions, and what they hold, before the lock is taken again.
        ready.clear();
        lock.lock();
    }
}
