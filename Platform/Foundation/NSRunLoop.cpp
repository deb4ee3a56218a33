#include "Foundation/NSRunLoop.h"

#include <algorithm>
#include <tuple>

#include "Dispatch/DispatchQueue.h"
#include "Dispatch/WorkerPool.h"
#include "Foundation/NSRunLoopActivity.h"
#include "Foundation/NSThread.h"
#include "Foundation/NSTimer.h"
#include "System/ProcessMemory.h"

namespace {

NSRunLoop::Clock::time_point deadlineFor(NSDate limit) {
    double seconds = std::clamp(limit.timeIntervalSinceNow(), 0.0, 1e9);
    return NSRunLoop::Clock::now() +
           std::chrono::duration_cast<NSRunLoop::Clock::duration>(std::chrono::duration<double>(seconds));
}

// A test that moves the clock forward must find the loop's due timers ready at once.
void wakeOnClockAdvance(const std::shared_ptr<NSRunLoop>& loop) {
    MonotonicClock::addAdvanceObserver([weak = std::weak_ptr<NSRunLoop>(loop)] {
        auto strong = weak.lock();
        if (strong) strong->wakeUp();
        return strong != nullptr;
    });
}

}  // namespace

NSRunLoop::NSRunLoop(bool isMain) : isMain_(isMain) {}

std::shared_ptr<NSRunLoop> NSRunLoop::mainRunLoop() {
    // Never destroyed: other threads may post to the main queue while the process exits.
    static const auto* loop = [] {
        auto* made = new std::shared_ptr<NSRunLoop>(std::make_shared<NSRunLoop>(true));
        NSRunLoop* raw = made->get();
        MainDispatchQueue::shared()->setWakeUp([raw] { raw->wakeUp(); });
        wakeOnClockAdvance(*made);
        return made;
    }();
    return *loop;
}

std::shared_ptr<NSRunLoop> NSRunLoop::currentRunLoop() {
    if (DispatchQueue::isMainThread()) return mainRunLoop();
    if (auto loop = NSThread::currentThread()->runLoop()) return loop;
    // Only while the thread itself is ending: a loop of its own that nothing else will reach.
    return makeThreadRunLoop();
}

std::shared_ptr<NSRunLoop> NSRunLoop::makeThreadRunLoop() {
    auto loop = std::make_shared<NSRunLoop>(false);
    wakeOnClockAdvance(loop);
    return loop;
}

void NSRunLoop::addTimer_forMode(const std::shared_ptr<NSTimer>& timer, std::string_view /*mode*/) {
    if (!timer || !timer->isValid()) return;
    {
        std::lock_guard timerLock(timer->mutex_);
        timer->runLoop_ = std::static_pointer_cast<NSRunLoop>(shared_from_this());
    }
    std::unique_lock lock(mutex_);
    if (std::find(timers_.begin(), timers_.end(), timer) != timers_.end()) return;
    timer->order_ = nextOrder_++;
    timers_.push_back(timer);
    woken_ = true;
    signalWait(lock);
}

void NSRunLoop::performBlock(std::function<void()> block) {
    if (!block) return;
    std::unique_lock lock(mutex_);
    blocks_.push_back(std::move(block));
    signalWait(lock);
}

void NSRunLoop::performAfterDelay(const void* target, std::string key, NSTimeInterval delay,
                                  std::function<void()> block) {
    if (!block) return;
    auto due = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                  std::chrono::duration<double>(std::clamp(delay, 0.0, 1e9)));
    std::unique_lock lock(mutex_);
    performs_.push_back(std::make_shared<Perform>(Perform{target, std::move(key), due, nextOrder_++, std::move(block)}));
    woken_ = true;
    signalWait(lock);
}

void NSRunLoop::cancelPreviousPerformRequests(const void* target) {
    std::vector<std::shared_ptr<Perform>> dropped;  // blocks released outside the lock
    std::lock_guard lock(mutex_);
    auto cancelled = std::stable_partition(performs_.begin(), performs_.end(),
                                           [&](const auto& perform) { return perform->target != target; });
    dropped.assign(cancelled, performs_.end());
    performs_.erase(cancelled, performs_.end());
}

void NSRunLoop::cancelPreviousPerformRequests(const void* target, const std::string& key) {
    std::vector<std::shared_ptr<Perform>> dropped;
    std::lock_guard lock(mutex_);
    auto cancelled = std::stable_partition(performs_.begin(), performs_.end(), [&](const auto& perform) {
        return perform->target != target || perform->key != key;
    });
    dropped.assign(cancelled, performs_.end());
    performs_.erase(cancelled, performs_.end());
}

void NSRunLoop::addInputSource() {
    std::lock_guard lock(mutex_);
    ++inputSources_;
}

void NSRunLoop::removeInputSource() {
    std::unique_lock lock(mutex_);
    if (inputSources_ > 0) --inputSources_;
    signalWait(lock);
}

void NSRunLoop::wakeUp() {
    std::unique_lock lock(mutex_);
    woken_ = true;
    signalWait(lock);
}

void NSRunLoop::stop() {
    std::unique_lock lock(mutex_);
    stopRequested_ = true;
    woken_ = true;
    signalWait(lock);
}

void NSRunLoop::setExternalWait(ExternalWait wait) {
    std::lock_guard lock(mutex_);
    externalWait_ = wait.wait ? std::make_shared<const ExternalWait>(std::move(wait)) : nullptr;
}

void NSRunLoop::signalWait(std::unique_lock<std::mutex>& lock) {
    std::shared_ptr<const ExternalWait> external;
    if (waitingExternally_) {
        waitingExternally_ = false;
        external = externalWait_;
    }
    // Woken after the lock is let go, so the loop's thread does not wake only to wait for it: every
    // result handed to the main thread wakes its loop this way.
    lock.unlock();
    wake_.notify_all();
    if (external && external->interrupt) external->interrupt();
}

bool NSRunLoop::hasSourcesLocked() const {
    return isMain_ || inputSources_ > 0 || !timers_.empty() || !performs_.empty() || !blocks_.empty();
}

NSRunLoop::Clock::time_point NSRunLoop::nextDueLocked() const {
    auto next = Clock::time_point::max();
    for (const auto& perform : performs_) next = std::min(next, perform->due);
    for (const auto& timer : timers_) {
        if (timer->isValid()) next = std::min(next, timer->fireTime());
    }
    return next;
}

bool NSRunLoop::runTurn() {
    // A turn is work (or the input that woke the loop): what it frees is given back a while later.
    ProcessMemory::noteWork();
    auto now = Clock::now();
    std::vector<std::function<void()>> blocks;
    std::vector<std::shared_ptr<Perform>> performs;
    struct DueTimer {
        Clock::time_point time;
        uint64_t order;
        std::shared_ptr<NSTimer> timer;
    };
    std::vector<DueTimer> timers;
    std::vector<std::shared_ptr<NSTimer>> invalid;  // released outside the lock
    {
        std::lock_guard lock(mutex_);
        woken_ = false;
        blocks.swap(blocks_);
        // Due performs stay listed until each is claimed, so a cancellation by an earlier callout of
        // this turn still reaches them.
        for (const auto& perform : performs_) {
            if (perform->due <= now) performs.push_back(perform);
        }
        auto gone = std::stable_partition(timers_.begin(), timers_.end(),
                                          [](const auto& timer) { return timer->isValid(); });
        invalid.assign(gone, timers_.end());
        timers_.erase(gone, timers_.end());
        for (const auto& timer : timers_) {
            auto time = timer->fireTime();
            if (time <= now) timers.push_back({time, timer->order_, timer});
        }
    }
    auto byTime = [](const auto& a, const auto& b) { return std::tie(a->due, a->order) < std::tie(b->due, b->order); };
    std::sort(performs.begin(), performs.end(), byTime);
    std::sort(timers.begin(), timers.end(),
              [](const auto& a, const auto& b) { return std::tie(a.time, a.order) < std::tie(b.time, b.order); });

    bool ran = !blocks.empty() || !performs.empty() ||
               std::any_of(timers.begin(), timers.end(), [](const DueTimer& due) { return due.timer->countsAsWork(); });
    const size_t blocksRun = blocks.size();
    for (auto& block : blocks) block();
    blocks.clear();
    size_t queuedRun = 0;
    if (isMain_) {
        auto& mainQueue = *MainDispatchQueue::shared();
        // Only what was queued when the turn began: a block that queues another cannot starve timers.
        queuedRun = mainQueue.drain(mainQueue.pendingCount());
        if (queuedRun > 0) ran = true;
    }
    size_t performsRun = 0;
    std::shared_ptr<Perform> lastPerform;
    for (auto& perform : performs) {
        {
            std::lock_guard lock(mutex_);
            auto listed = std::find(performs_.begin(), performs_.end(), perform);
            if (listed == performs_.end()) continue;  // cancelled, or run by a nested turn
            performs_.erase(listed);
        }
        ++performsRun;
        lastPerform = perform;
        perform->block();
        perform->block = nullptr;
    }
    performs.clear();
    for (auto& due : timers) due.timer->fireFromRunLoop(now);
    // The counts take one lock per turn, not one per delayed perform.
    if (isMain_ && (blocksRun + queuedRun + performsRun > 0 || !timers.empty())) {
        NSRunLoopActivity::noteMainLoopTurn(blocksRun + queuedRun, performsRun, lastPerform ? &lastPerform->key : nullptr,
                                            timers.size(), timers.empty() ? 0 : timers.back().timer->timeInterval());
    }
    return ran;
}

bool NSRunLoop::runOnceBefore(Clock::time_point deadline) {
    // What the caller waits for may be a job of the pool's that no worker is left to run.
    if (isMain_) WorkerPool::helpIfStarved();
    if (runTurn()) return true;
    for (;;) {
        bool woken;
        {
            std::unique_lock lock(mutex_);
            if (!hasSourcesLocked()) return false;
            auto until = std::min(deadline, nextDueLocked());
            auto ready = [this] { return woken_ || !blocks_.empty(); };
            if (auto external = externalWait_; external && !ready()) {
                // Flagged under the lock: work added from now on interrupts this wait.
                waitingExternally_ = true;
                lock.unlock();
                external->wait(until);
                lock.lock();
                waitingExternally_ = false;
                // Whatever ended it (input, an interrupt, the deadline), the caller looks again.
                woken = true;
            } else {
                if (!external) wake_.wait_for(lock, Clock::waitTimeUntil(until), ready);
                woken = woken_;
            }
        }
        // An explicit wake-up ends the turn even when it brought nothing, so callers re-check their state.
        if (runTurn()) return true;
        if (woken || Clock::now() >= deadline) return false;
    }
}

bool NSRunLoop::runMode_beforeDate(std::string_view /*mode*/, NSDate limit) {
    {
        std::lock_guard lock(mutex_);
        if (!hasSourcesLocked()) return false;
    }
    runOnceBefore(deadlineFor(limit));
    return true;
}

void NSRunLoop::runUntilDate(NSDate limit) {
    auto deadline = deadlineFor(limit);
    while (Clock::now() < deadline) {
        {
            std::lock_guard lock(mutex_);
            if (!hasSourcesLocked()) return;
        }
        runOnceBefore(deadline);
    }
}

void NSRunLoop::run() {
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (stopRequested_) {
                stopRequested_ = false;
                return;
            }
        }
        runOnceBefore(Clock::time_point::max());
    }
}
