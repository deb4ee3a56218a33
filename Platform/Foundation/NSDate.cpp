#include "Foundation/NSDate.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>

namespace {
std::mutex clockMutex;
// Whether a clock is set: lists read the date on every scroll step, and without a clock (the
// program's case) that read takes no lock.
std::atomic<bool> clockSet{false};
std::shared_ptr<const NSDate::Clock>& currentClock() {
    static auto& clock = *new std::shared_ptr<const NSDate::Clock>();
    return clock;
}
}  // namespace

NSDate NSDate::date() {
    std::shared_ptr<const Clock> clock;
    if (clockSet.load(std::memory_order_acquire)) {
        std::lock_guard lock(clockMutex);
        clock = currentClock();
    }
    if (clock) return NSDate((*clock)());
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return dateWithTimeIntervalSince1970(std::chrono::duration<double>(now).count());
}

void NSDate::setClock(Clock clock) {
    std::lock_guard lock(clockMutex);
    currentClock() = clock ? std::make_shared<const Clock>(std::move(clock)) : nullptr;
    clockSet.store(currentClock() != nullptr, std::memory_order_release);
}
