#include "Dispatch/WorkerPool.h"

#include "System/ProcessShutdown.h"
#include "System/ThreadEnd.h"
#include "System/UsableCPUs.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace {
thread_local bool tlIsWorker = false;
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

bool WorkerPool::isWorkerThread() { return tlIsWorker; }

bool WorkerPool::waitUntilIdle(std::chrono::milliseconds timeout) {
    if (tlIsWorker) return false;  // a worker would wait for itself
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
    if (spawn) std::thread([this] { workerLoop(); }).detach();
}

void WorkerPool::spawnLocked() {
    if (threads_ >= kMaxThreads) return;
    ++threads_;
    if (this == sharedPool.load()) ++living_;
    std::thread([this] { workerLoop(); }).detach();
}

void WorkerPool::workerLoop() {
    // The pool counts the thread gone only once the thread's other thread-local objects, and the
    // libraries' state for it, are gone too.
    if (this == sharedPool.load()) ThreadEnd::whenEnded([this] { threadEnded(); });
    tlIsWorker = true;
    std::unique_lock lock(mutex_);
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

WorkerPool::BlockingScope::BlockingScope() : active_(tlIsWorker) {
    if (!active_) return;
    WorkerPool& pool = shared();
    std::lock_guard lock(pool.mutex_);
    ++pool.blocked_;
    if (pool.hasWorkLocked() && pool.idle_ == 0 && pool.threads_ - pool.blocked_ < pool.target_) pool.spawnLocked();
}

WorkerPool::BlockingScope::~BlockingScope() {
    if (!active_) return;
    WorkerPool& pool = shared();
    std::lock_guard lock(pool.mutex_);
    --pool.blocked_;
}
