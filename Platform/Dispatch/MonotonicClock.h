#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

// The clock of every dispatch time, timer source, run-loop timer and delayed perform: the system's
// monotonic clock plus an offset that only moves forward, and only when a test moves it. Changing
// NSDate's clock (a wall clock that tests set freely) never moves it.
//
// Tests that would otherwise wait minutes for a timer call advance(): every timer whose time has
// then come fires at once, in order, on its queue or run loop.
class MonotonicClock {
public:
    using time_point = std::chrono::steady_clock::time_point;
    using duration = std::chrono::steady_clock::duration;

    static time_point now();
    static uint64_t nowNanos();

    // Moves the clock forward (negative amounts are ignored) and wakes every timer keeper.
    static void advance(duration by);
    static void advanceSeconds(double seconds);

    // Called after every advance, on the advancing thread, until it answers false. Timer keepers
    // (the dispatch timer thread, run loops) register here to re-read the clock.
    static void addAdvanceObserver(std::function<bool()> observer);

    // How long to wait on the system clock for `deadline` on this clock, bounded so that far
    // deadlines cannot overflow a wait.
    static duration waitTimeUntil(time_point deadline);
};
