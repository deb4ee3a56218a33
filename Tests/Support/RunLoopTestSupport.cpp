#include "RunLoopTestSupport.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "Foundation/NSRunLoop.h"
#include "Foundation/NSThread.h"

bool runMainLoopUntil(const std::function<bool()>& condition, double timeoutSeconds) {
    if (!NSThread::isMainThread()) {
        std::fputs("runMainLoopUntil: must be called on the main thread\n", stderr);
        std::abort();
    }
    // The time-out is real time, so a test may move MonotonicClock forward while it waits.
    using RealClock = std::chrono::steady_clock;
    // Work posted to the main loop wakes it at once; this slice only bounds how late a change made
    // elsewhere without a wake-up is seen.
    constexpr auto kRecheck = std::chrono::milliseconds(20);
    auto deadline = RealClock::now() + std::chrono::duration_cast<RealClock::duration>(std::chrono::duration<double>(timeoutSeconds));
    auto loop = NSRunLoop::mainRunLoop();
    while (!condition()) {
        auto remaining = deadline - RealClock::now();
        if (remaining <= RealClock::duration::zero()) return condition();
        loop->runOnceBefore(NSRunLoop::Clock::now() + std::min<RealClock::duration>(remaining, kRecheck));
    }
    return true;
}
