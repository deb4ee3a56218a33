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
};

struct ClockState {
    bool frozen = false;
    CFTimeInterval frozenAt = 0;
    CFTimeInterval offset = 0;
    uint64_t nextId = 1;
    std::vector<Scheduled> scheduled;
    std::map<uint64_t, std::function<bool(CFTimeInterval)>> tickers;
    std::shared_ptr<NSTimer> driver;
    bool ticking = false;
};

ClockState& clockState() {
    static auto& s = *new ClockState();
    return s;
}

CFTimeInterval monotonicSeconds() { return static_cast<CFTimeInterval>(MonotonicClock::nowNanos()) / 1e9; }

// Real-time ticks from the main run loop, only while something waits on the clock.
void ensureDriver() {
    ClockState& s = clockState();
    if (s.frozen || s.driver || !NSThread::isMainThread()) return;
    if (s.scheduled.empty() && s.tickers.empty()) return;
    s.driver = NSTimer::timerWithTimeInterval_repeats_block(1.0 / 60, true, [](NSTimer&) { CAMediaClock::tick(); });
    NSRunLoop::mainRunLoop()->addTimer_forMode(s.driver);
}

void stopDriverIfIdle() {
    ClockState& s = clockState();
    if (s.driver && (s.frozen || (s.scheduled.empty() && s.tickers.empty()))) {
        s.driver->invalidate();
        s.driver.reset();
    }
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
    if (frozen)
        stopDriverIfIdle();
    else
        ensureDriver();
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
    stopDriverIfIdle();
}

uint64_t CAMediaClock::scheduleAt(CFTimeInterval time, std::function<void()> callback) {
    ClockState& s = clockState();
    const uint64_t id = s.nextId++;
    s.scheduled.push_back({time, id, std::move(callback)});
    ensureDriver();
    return id;
}

uint64_t CAMediaClock::scheduleAfter(CFTimeInterval delay, std::function<void()> callback) {
    return scheduleAt(now() + std::max(0.0, delay), std::move(callback));
}

void CAMediaClock::cancel(uint64_t id) {
    auto& v = clockState().scheduled;
    std::erase_if(v, [id](const Scheduled& e) { return e.id == id; });
}

uint64_t CAMediaClock::addTicker(std::function<bool(CFTimeInterval)> ticker) {
    ClockState& s = clockState();
    const uint64_t id = s.nextId++;
    s.tickers.emplace(id, std::move(ticker));
    ensureDriver();
    return id;
}

void CAMediaClock::removeTicker(uint64_t id) { clockState().tickers.erase(id); }
bool CAMediaClock::hasTicker(uint64_t id) { return clockState().tickers.count(id) != 0; }

bool CAMediaClock::hasPendingWork() {
    const ClockState& s = clockState();
    return !s.scheduled.empty() || !s.tickers.empty();
}

void CAMediaClock::reset() {
    ClockState& s = clockState();
    s.scheduled.clear();
    s.tickers.clear();
    stopDriverIfIdle();
}

CFTimeInterval CACurrentMediaTime() { return CAMediaClock::now(); }
