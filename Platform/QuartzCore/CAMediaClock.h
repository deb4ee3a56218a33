#pragma once

#include <cstdint>
#include <functional>

using CFTimeInterval = double;

// The one clock of animations, gesture timeouts and scrolling: seconds on MonotonicClock plus an offset
// that step() moves forward. Tests freeze it (it then moves only by step()) and step it; each step runs
// one tick. Outside tests the main run loop ticks it about 60 times a second while anything waits on
// it (a running animation, a scheduled callback, a ticker), and not at all otherwise.
//
// Main thread only, like the views that use it.
class CAMediaClock {
public:
    static CFTimeInterval now();

    // Frozen: time moves only with step(). Thawing continues from the frozen time.
    static void setFrozen(bool frozen);
    static bool isFrozen();
    // Moves the clock forward (negative amounts are ignored), then ticks.
    static void step(CFTimeInterval seconds);
    // Steps in increments of at most `frame` seconds (default one 60 Hz frame), ticking after each.
    static void stepInFrames(CFTimeInterval seconds, CFTimeInterval frame = 1.0 / 60);

    // Runs, in order: callbacks scheduled for now or earlier, then every ticker. Tickers answering
    // false are dropped. Calls made during a tick that schedule work wait for the next tick.
    static void tick();

    // Calls `callback` on the first tick at or after `time`. Answers an id for cancel().
    static uint64_t scheduleAt(CFTimeInterval time, std::function<void()> callback);
    static uint64_t scheduleAfter(CFTimeInterval delay, std::function<void()> callback);
    static void cancel(uint64_t id);

    // Called on every tick with the current time until it answers false.
    static uint64_t addTicker(std::function<bool(CFTimeInterval now)> ticker);
    static void removeTicker(uint64_t id);
    static bool hasTicker(uint64_t id);

    // True while scheduled callbacks or tickers are waiting (the real-time driver is then running).
    static bool hasPendingWork();
    // Drops every scheduled callback and ticker (between tests).
    static void reset();
};

// The current time of the media clock, in seconds.
CFTimeInterval CACurrentMediaTime();
