/*
 * Adds a process-wide, forward-only offset to the steady clock and tells registered observers when
 * it grows. advance() raises the offset first and calls the observers afterwards, so they already
 * read the new time.
 */
#include "Dispatch/MonotonicClock.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

namespace {

std::atomic<int64_t> offsetNanos{0};

struct Observers {
    std::mutex mutex;
    std::vector<std::function<bool()>> list;
};

Observers& observers() {
    static auto* shared = new Observers();  // never destroyed: observers may outlive static teardown
    return *shared;
}

}  // namespace

MonotonicClock::time_point MonotonicClock::now() {
    return std::chrono::steady_clock::now() + std::chrono::nanoseconds(offsetNanos.load(std::memory_order_relaxed));
}

uint64_t MonotonicClock::nowNanos() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(now().time_since_epoch()).count());
}

void MonotonicClock::advance(duration by) {
    if (by <= duration::zero()) return;
    offsetNanos += std::chrono::duration_cast<std::chrono::nanoseconds>(by).count();
    std::vector<std::function<bool()>> current;
    {
        std::lock_guard lock(observers().mutex);
        // The list is taken out so that observers run without the lock and may register others
        // from inside the call.
        current.swap(observers().list);
    }
    std::vector<std::function<bool()>> keep;
    for (auto& observer : current) {
        // Observers that answer false are dropped here; the rest are put back behind those added
        // meanwhile.
        if (observer()) keep.push_back(std::move(observer));
    }
    std::lock_guard lock(observers().mutex);
    for (auto& observer : keep) observers().list.push_back(std::move(observer));
}

void MonotonicClock::advanceSeconds(double seconds) {
    advance(std::chrono::duration_cast<duration>(std::chrono::duration<double>(seconds)));
}

void MonotonicClock::addAdvanceObserver(std::function<bool()> observer) {
    std::lock_guard lock(observers().mutex);
    observers().list.push_back(std::move(observer));
}

MonotonicClock::duration MonotonicClock::waitTimeUntil(time_point deadline) {
    constexpr auto kLongest = std::chrono::hours(1);
    auto current = now();
    if (deadline <= current) return duration::zero();
    // A deadline three hours away gives one hour; TimerScheduler::run() then reads the clock again
    // and waits anew.
    if (deadline - current > kLongest) return kLongest;
    return deadline - current;
}
