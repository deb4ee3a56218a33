#pragma once

#include "Dispatch/MonotonicClock.h"

// When the window host draws: only when something changed (the key window is dirty, or the picture on
// the screen was lost and must be shown again), only while the window can be seen, and at most once per
// refresh of the display. It also says how long the host's loop may wait before it must look again.
// No display needed: the host gives it the facts and the time.
class WindowHostFramePacer {
public:
    using Clock = MonotonicClock;

    // A rate of 0 or below (unknown to the display) counts as 60 Hz; rates are held to 1..1000 Hz.
    explicit WindowHostFramePacer(double refreshRate = 60);

    double refreshRate() const { return rate_; }
    Clock::duration frameInterval() const { return interval_; }

    // The picture on the screen is gone (exposed, resized): show it again even if nothing changed.
    void invalidate() { stale_ = true; }
    bool isStale() const { return stale_; }

    // True when a frame should be drawn now: something to show (`windowDirty` or stale), the window
    // visible, and a frame interval passed since the last frame.
    bool shouldDraw(bool windowDirty, bool visible, Clock::time_point now) const;
    // A frame was drawn at `now`.
    void didDraw(Clock::time_point now);

    // The latest time the loop should wake to look again when nothing else wakes it: the next frame
    // when there is something to draw in a visible window, otherwise never (`Clock::time_point::max()`):
    // a still window waits for input, a timer, an animation or an answer, each of which wakes the loop.
    Clock::time_point nextWake(bool windowDirty, bool visible, Clock::time_point now) const;

    size_t frameCount() const { return frames_; }

private:
    double rate_;
    Clock::duration interval_;
    Clock::time_point last_{};
    bool drewOnce_ = false;
    bool stale_ = true;
    size_t frames_ = 0;
};
