#include "Dispatch/WorkerPool.h"

#include "System/ProcessShutdown.h"
#include "System/ThreadEnd.h"
#include "System/ThreadStart.h"
#include "System/UsableCPUs.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace {
// The pool the calling thread works for, if any.
thread_local WorkerPool* tlPool = nullptr;
constexpr int kMaxThreads = 512;
std::atomic<WorkerPool*> sharedPool{nullptr};
}  // namespace

WorkerPool& WorkerPool::shared() {
    // Never destroyed: a thread that ends at exit still reports to it.
    static WorkerPool* pool = [] {
        auto* made = new WorkerPool(static_cast<int>(usableCPUCount()));
        ProcessShutdown::add(
            ProcessShutdown::Stage::Workers, "worker pool", [made] { made->stop(); },
            [made](ProcessShutdown::Clock::time_point deadline) { return made->waitUntilGone(deadline); });
        sharedPool.store(made);
        return made;
    }();
    return *pool;
}

void WorkerPool::stop() {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    wake_.notify_all();
}

bool WorkerPool::waitUntilGone(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    gone_ = allGone_.wait_until(lock, deadline, [this] { return living_ == 0; });
    return gone_;
}

void WorkerPool::threadEnded() {
    std::lock_guard lock(mutex_);
    if (--living_ == 0) allGone_.notify_all();
}

WorkerPool::WorkerPool(int threads, std::chrono::milliseconds spareIdleTime, std::function<void()> idleWokeUp)
    : target_(std::max(1, threads)), spareIdleTime_(spareIdleTime), idleWokeUp_(std::move(idleWokeUp)) {}

WorkerPool::~WorkerPool() {
    std::unique_lock lock(mutex_);
    stopping_ = true;
    wake_.notify_all();
    allGone_.wait(lock, [this] { return threads_ == 0; });
}

bool WorkerPool::isWorkerThread() { return tlPool != nullptr; }

bool WorkerPool::waitUntilIdle(std::chrono::milliseconds timeout) {
    if (tlPool) return false;  // a worker would wait for itself
    std::unique_lock lock(mutex_);
    return idleChanged_.wait_for(lock, timeout, [this] { return running_ == 0 && !hasWorkLocked(); });
}

bool WorkerPool::hasWorkLocked() const {
    return std::any_of(std::begin(bands_), std::end(bands_), [](const auto& band) { return !band.empty(); });
}

void WorkerPool::submit(int band, std::function<void()> job) {
    // The lock is held for the queue's bookkeeping only: the main thread submits, and every
    // microsecond it holds the lock (a wake-up, a new thread) is one a worker may spend waiting on it,
    // or, on a busy machine, one that the main thread waits out behind a preempted worker.
    bool wake = false, spawn = false;
    {
        std::unique_lock lock(mutex_);
        if (gone_) {
            // The process is exiting: nothing starts again. The job goes outside the lock.
            lock.unlock();
            return;
        }
        bands_[std::clamp(band, 0, kBands - 1)].push_back(std::move(job));
        if (idle_ > 0) {
            wake = true;
        } else if (threads_ - blocked_ < target_ && threads_ < kMaxThreads) {
            // Counted now, so no other submit counts it again; started once the lock is released.
            ++threads_;
            if (this == sharedPool.load()) ++living_;
            spawn = true;
        }
    }
    if (wake) wake_.notify_one();
    if (spawn && !startWorker()) {
        std::lock_guard lock(mutex_);
        uncountLocked();
    }
}

bool WorkerPool::startWorker() { return ThreadStart::detached("worker", [this] { workerLoop(); }) == 0; }

void WorkerPool::uncountLocked() {
    --threads_;
    if (this == sharedPool.load() && --living_ == 0) allGone_.notify_all();
    if (threads_ == 0) allGone_.notify_all();
    // The queued jobs stay for the workers there are; with none, the next submit or blocking scope
    // tries to start one again.
    starved_ = threads_ == 0 && hasWorkLocked();
}

void WorkerPool::spawnLocked() {
    if (threads_ >= kMaxThreads) return;
    ++threads_;
    if (this == sharedPool.load()) ++living_;
    if (!startWorker()) uncountLocked();
}

void WorkerPool::startIfStarved() {
    std::lock_guard lock(mutex_);
    if (threads_ > 0 || !hasWorkLocked() || stopping_ || gone_) {
        starved_ = false;
        return;
    }
    spawnLocked();
}

void WorkerPool::workerLoop() {
    // The pool counts the thread gone only once the thread's other thread-local objects, and the
    // libraries' state for it, are gone too.
    if (this == sharedPool.load()) ThreadEnd::whenEnded([this] { threadEnded(); });
    tlPool = this;
    std::unique_lock lock(mutex_);
    starved_ = false;
    for (;;) {
        if (!hasWorkLocked()) {
            if (stopping_) {
                if (--threads_ == 0) allGone_.notify_all();
                return;
            }
            ++idle_;
            const auto wanted = [this] { return hasWorkLocked() || stopping_; };
            // Threads beyond the target (stand-ins for blocked workers) leave when work dries up; the
            // others wait with no time-out. A thread becomes spare only while some thread runs (one
            // that starts, or one whose blocking wait ends), and that thread looks when it goes idle.
            if (threads_ - blocked_ > target_) {
                if (!wake_.wait_for(lock, spareIdleTime_, wanted) && threads_ - blocked_ > target_) {
                    --idle_;
                    --threads_;
                    return;
                }
            } else {
                wake_.wait(lock);
                if (!wanted() && idleWokeUp_) idleWokeUp_();
            }
            --idle_;
            continue;
        }
        std::function<void()> job;
        for (auto& band : bands_) {
            if (!band.empty()) {
                job = std::move(band.front());
                band.pop_front();
                break;
            }
        }
        ++running_;
        lock.unlock();
        job();
        job = nullptr;  // destroy captured state outside the lock
        lock.lock();
        if (--running_ == 0 && !hasWorkLocked()) idleChanged_.notify_all();
    }
}

void WorkerPool::retryIfStarved() {
    WorkerPool* pool = sharedPool.load();
    if (pool && pool->starved_.load(std::memory_order_relaxed)) pool->startIfStarved();
}

bool WorkerPool::helpIfStarved() {
    WorkerPool* pool = sharedPool.load();
    if (!pool || !pool->starved_.load(std::memory_order_relaxed)) return false;
    pool->startIfStarved();
    bool ran = false;
    std::unique_lock lock(pool->mutex_);
    while (pool->threads_ == 0 && !pool->stopping_ && pool->hasWorkLocked()) {
        std::function<void()> job;
        for (auto& band : pool->bands_) {
            if (!band.empty()) {
                job = std::move(band.front());
                band.pop_front();
                break;
            }
        }
        ++pool->running_;
        lock.unlock();
        job();
        job = nullptr;
        ran = true;
        lock.lock();
        if (--pool->running_ == 0 && !pool->hasWorkLocked()) pool->idleChanged_.notify_all();
    }
    pool->starved_ = pool->threads_ == 0 && pool->hasWorkLocked();
    return ran;
}

WorkerPool::BlockingScope::BlockingScope() : pool_(tlPool) {
    if (!pool_) {
        // It may wait for a job that no worker is left to run.
        retryIfStarved();
        return;
    }
    std::lock_guard lock(pool_->mutex_);
    ++pool_->blocked_;
    // A stand-in the system will not start leaves the job queued: this worker just blocks, and runs
    // it when its wait ends unless another worker does first.
    if (pool_->hasWorkLocked() && pool_->idle_ == 0 && pool_->threads_ - pool_->blocked_ < pool_->target_)
        pool_->spawnLocked();
}

WorkerPool::BlockingScope::~BlockingScope() {
    if (!pool_) {
        retryIfStarved();
        return;
    }
    std::lock_guard lock(pool_->mutex_);
    --pool_->blocked_;
}
