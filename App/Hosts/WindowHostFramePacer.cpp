/*
 * Decides from the last frame's time, the dirty and stale flags and visibility whether to draw now
 * and when to wake next.
 */
#include "Hosts/WindowHostFramePacer.h"

#include <algorithm>
#include <cmath>

WindowHostFramePacer::WindowHostFramePacer(double refreshRate)
    : rate_(std::isfinite(refreshRate) && refreshRate > 0 ? std::clamp(refreshRate, 1.0, 1000.0) : 60.0),
      interval_(std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / rate_))) {}

bool WindowHostFramePacer::shouldDraw(bool windowDirty, bool visible, Clock::time_point now) const {
    if (!visible || !(windowDirty || stale_)) return false;
    return !drewOnce_ || now - last_ >= interval_;
}

void WindowHostFramePacer::didDraw(Clock::time_point now) {
    last_ = now;
    drewOnce_ = true;
    stale_ = false;
    ++frames_;
}

WindowHostFramePacer::Clock::time_point WindowHostFramePacer::nextWake(bool windowDirty, bool visible, Clock::time_point now) const {
    if (!visible || !(windowDirty || stale_)) return Clock::time_point::max();
    // At 50 Hz the interval is 20 ms: after a frame at 100 ms, asking at 105 gives 120, and asking
    // at 130 gives 130.
    return drewOnce_ ? std::max(now, last_ + interval_) : now;
}
