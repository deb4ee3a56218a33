#include "QuartzCore/CAMediaClock.h"

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

#include "Dispatch/MonotonicClock.h"
#include "Foundation/NSRunLoop.h"
#include "Foundation/NSThread.h"
#include "Foundation/NSTimer.h"

namespace {
struct Scheduled {
    CFTimeInterval time;
    uint64_t id;
    std::function<void()> callback;
    bool endless = false;  // a step of a motion that never ends by itself
};

struct ClockState {
    bool frozen = false;
    CFTimeInterval frozenAt = 0;
    CFTimeInterval offset = 0;
    uint64_t nextId = 1;
    std::vector<Scheduled> scheduled;
    std::map<uint64_t, std::function<bool(CFTimeInterval)>> tickers;
    // The main run loop's timer that ticks the clock: every frame while tickers run, else once, at
    // `driverAt`.
    std::shared_ptr<NSTimer> driver;
    bool driverRepeats = false;
    CFTimeInterval driverAt = 0;
    bool ticking = false;
};

ClockState& clockState() {
    static auto& s = *new ClockState();
    return s;
}

CFTimeInterval monotonicSeconds() { return static_cast<CFTimeInterval>(MonotonicClock::nowNanos()) / 1e9; }

void stopDriver() {
    ClockState& s = clockState();
    if (!s.driver) return;
    s.driver->invalidate();
    s.driver.reset();
}

// Real-time ticks from the main run loop, only while something waits on the clock: a frame's ticks
// while a ticker runs; otherwise one tick when the earliest callback is due (a spinner's steps wake
// the loop at their own rate, not sixty times a second). Called after every change of what waits,
// and at the end of each tick.
void updateDriver() {
    ClockState& s = clockState();
    if (s.ticking) return;  // the tick updates it as it ends
    if (s.frozen || (s.scheduled.empty() && s.tickers.empty())) {
        stopDriver();
        return;
    }
    if (!NSThread::isMainThread()) return;
    if (!s.tickers.empty()) {
        if (!s.driver || !s.driverRepeats) {
            stopDriver();
            s.driver = NSTimer::timerWithTimeInterval_repeats_block(1.0 / 60, true, [](NSTimer&) { CAMediaClock::tick(); });
            s.driverRepeats = true;
            NSRunLoop::mainRunLoop()->addTimer_forMode(s.driver);
        }
    } else {
        CFTimeInterval earliest = s.scheduled.front().time;
        for (const Scheduled& e : s.scheduled) earliest = std::min(earliest, e.time);
        if (!s.driver || s.driverRepeats || s.driverAt != earliest) {
            stopDriver();
            // A microsecond late rather than a rounding early, which would tick with nothing due.
            const CFTimeInterval wait = std::max(0.0, earliest - CAMediaClock::now()) + 1e-6;
            s.driver = NSTimer::timerWithTimeInterval_repeats_block(wait, false, [](NSTimer&) {
                // This timer is spent: the tick sets the next one.
                clockState().driver.reset();
                CAMediaClock::tick();
            });
            s.driverRepeats = false;
            s.driverAt = earliest;
            NSRunLoop::mainRunLoop()->addTimer_forMode(s.driver);
        }
    }
    // Waking only for endless steps is no work a host waits out.
    const bool settling = !s.tickers.empty() ||
                          std::any_of(s.scheduled.begin(), s.scheduled.end(), [](const Scheduled& e) { return !e.endless; });
    s.driver->setCountsAsWork(settling);
}

uint64_t schedule(CFTimeInterval time, std::function<void()> callback, bool endless) {
    ClockState& s = clockState();
    const uint64_t id = s.nextId++;
    s.scheduled.push_back({time, id, std::move(callback), endless});
    updateDriver();
    return id;
}
} // namespace

CFTimeInterval CAMediaClock::now() {
    const ClockState& s = clockState();
    return (s.frozen ? s.frozenAt : monotonicSeconds()) + s.offset;
}

void CAMediaClock::setFrozen(bool frozen) {
    ClockState& s = clockState();
    if (frozen == s.frozen) return;
    if (frozen) {
        s.frozenAt = monotonicSeconds();
    } else {
        // Continue from the frozen time.
        s.offset += s.frozenAt - monotonicSeconds();
    }
    s.frozen = frozen;
    updateDriver();
}

bool CAMediaClock::isFrozen() { return clockState().frozen; }

void CAMediaClock::step(CFTimeInterval seconds) {
    if (seconds > 0) clockState().offset += seconds;
    tick();
}

void CAMediaClock::stepInFrames(CFTimeInterval seconds, CFTimeInterval frame) {
    if (frame <= 0) frame = 1.0 / 60;
    while (seconds > 1e-12) {
        const CFTimeInterval d = std::min(seconds, frame);
        step(d);
        seconds -= d;
    }
}

void CAMediaClock::tick() {
    ClockState& s = clockState();
    if (s.ticking) return;
    s.ticking = true;
    const CFTimeInterval t = now();
    // Due callbacks, earliest first; each may schedule more for a later tick.
    std::vector<Scheduled> due;
    auto split = std::stable_partition(s.scheduled.begin(), s.scheduled.end(),
                                       [t](const Scheduled& e) { return e.time > t; });
    std::move(split, s.scheduled.end(), std::back_inserter(due));
    s.scheduled.erase(split, s.scheduled.end());
    std::stable_sort(due.begin(), due.end(), [](const Scheduled& a, const Scheduled& b) {
        return a.time != b.time ? a.time < b.time : a.id < b.id;
    });
    for (Scheduled& e : due) e.callback();
    std::vector<uint64_t> ids;
    ids.reserve(s.tickers.size());
    for (const auto& [id, ticker] : s.tickers) ids.push_back(id);
    for (uint64_t id : ids) {
        auto it = s.tickers.find(id);
        if (it == s.tickers.end()) continue;
        auto ticker = it->second; // may remove itself while running
        if (!ticker(t)) s.tickers.erase(id);
    }
    s.ticking = false;
    updateDriver();
}

uint64_t CAMediaClock::scheduleAt(CFTimeInterval time, std::function<void()> callback) {
    return schedule(time, std::move(callback), false);
}

uint64_t CAMediaClock::scheduleAfter(CFTimeInterval delay, std::function<void()> callback) {
    return scheduleAt(now() + std::max(0.0, delay), std::move(callback));
}

uint64_t CAMediaClock::scheduleEndlessStepAt(CFTimeInterval time, std::function<void()> callback) {
    return schedule(time, std::move(callback), true);
}

void CAMediaClock::cancel(uint64_t id) {
    auto& v = clockState().scheduled;
    std::erase_if(v, [id](const Scheduled& e) { return e.id == id; });
    updateDriver();
}

uint64_t CAMediaClock::addTicker(std::function<bool(CFTimeInterval)> ticker) {
    ClockState& s = clockState();
    const uint64_t id = s.nextId++;
    s.tickers.emplace(id, std::move(ticker));
    updateDriver();
    return id;
}

void CAMediaClock::removeTicker(uint64_t id) {
    clockState().tickers.erase(id);
    updateDriver();
}
bool CAMediaClock::hasTicker(uint64_t id) { return clockState().tickers.count(id) != 0; }

bool CAMediaClock::hasPendingWork() {
    const ClockState& s = clockState();
    return !s.tickers.empty() ||
           std::any_of(s.scheduled.begin(), s.scheduled.end(), [](const Scheduled& e) { return !e.endless; });
}

bool CAMediaClock::hasEndlessSteps() {
    const ClockState& s = clockState();
    return std::any_of(s.scheduled.begin(), s.scheduled.end(), [](const Scheduled& e) { return e.endless; });
}

void CAMediaClock::reset() {
    ClockState& s = clockState();
    s.scheduled.clear();
    s.tickers.clear();
    updateDriver();
}

CFTimeInterval CACurrentMediaTime() { return CAMediaClock::now(); }
