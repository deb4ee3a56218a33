#include "Foundation/NSDate.h"

#include <chrono>
#include <memory>
#include <mutex>

namespace {
std::mutex clockMutex;
std::shared_ptr<const NSDate::Clock>& currentClock() {
    static auto& clock = *new std::shared_ptr<const NSDate::Clock>();
    return clock;
}
}  // namespace

NSDate NSDate::date() {
    std::shared_ptr<const Clock> clock;
    {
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
}
