#pragma once

#include <chrono>
#include <string>

#include "Dispatch/MonotonicClock.h"

// Small helpers the headless and window hosts share.
namespace host_support {

// The clock the run loop and the hosts' deadlines use.
using Clock = MonotonicClock;

// The moment `seconds` from now on the run loop's clock.
inline Clock::time_point after(double seconds) {
    return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// Sets the caller's error text, when it asked for one.
inline void setError(std::string* error, std::string message) {
    if (error) *error = std::move(message);
}

}  // namespace host_support
