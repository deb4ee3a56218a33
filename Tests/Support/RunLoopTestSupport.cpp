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
    using Clock = NSRunLoop::Clock;
    // Work posted to the main loop wakes it at once; this slice only bounds how late a change made
    // elsewhere without a wake-up is seen.
    constexpr auto kRecheck = std::chrono::milliseconds(20);
    auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(timeoutSeconds));
    auto loop = NSRunLoop::mainRunLoop();
    while (!condition()) {
        auto now = Clock::now();
        if (now >= deadline) return condition();
        loop->runOnceBefore(std::min(deadline, now + kRecheck));
    }
    return true;
}
