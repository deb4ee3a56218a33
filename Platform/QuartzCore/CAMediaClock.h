#pragma once

#include <cstdint>
#include <functional>

using CFTimeInterval = double;

// The one clock of animations, gesture timeouts and scrolling: seconds on MonotonicClock plus an offset
// that step() moves forward. Tests freeze it (it then moves only by step()) and step it; each step runs
// one tick. Outside tests the main run loop ticks it about 60 times a second while a ticker runs (an
// animation), at the time of the next scheduled callback when only those wait, and not at all
// otherwise: a spinner stepping twelve times a second wakes the program twelve times a second.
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
    // The same for a step of a motion that never ends by itself (a spinner's next spoke): it is no
    // pending work (hasPendingWork), so a screen whose only motion it is counts as settled, and the
    // main loop's wake-up for it counts as no work (NSTimer::countsAsWork).
    static uint64_t scheduleEndlessStepAt(CFTimeInterval time, std::function<void()> callback);
    static void cancel(uint64_t id);

    // Called on every tick with the current time until it answers false.
    static uint64_t addTicker(std::function<bool(CFTimeInterval now)> ticker);
    static void removeTicker(uint64_t id);
    static bool hasTicker(uint64_t id);

    // True while tickers or scheduled callbacks other than endless steps are waiting: work that ends.
    static bool hasPendingWork();
    // True while endless steps are scheduled.
    static bool hasEndlessSteps();
    // Drops every scheduled callback and ticker (between tests).
    static void reset();
};

// The current time of the media clock, in seconds.
CFTimeInterval CACurrentMediaTime();
