#include "Dispatch/WorkerPool.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace {
thread_local bool tlIsWorker = false;
constexpr int kMaxThreads = 512;
constexpr auto kSpareIdleTime = std::chrono::seconds(5);
}  // namespace

WorkerPool& WorkerPool::shared() {
    // Never destroyed: workers may still run while static objects are torn down at exit.
    static WorkerPool* pool = new WorkerPool(static_cast<int>(std::thread::hardware_concurrency()));
    return *pool;
}

WorkerPool::WorkerPool(int threads) : target_(std::max(1, threads)) {}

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
    std::lock_guard lock(mutex_);
    bands_[std::clamp(band, 0, kBands - 1)].push_back(std::move(job));
    if (idle_ > 0) {
        wake_.notify_one();
    } else if (threads_ - blocked_ < target_) {
        spawnLocked();
    }
}

void WorkerPool::spawnLocked() {
    if (threads_ >= kMaxThreads) return;
    ++threads_;
    std::thread([this] { workerLoop(); }).detach();
}

void WorkerPool::workerLoop() {
    tlIsWorker = true;
    std::unique_lock lock(mutex_);
    for (;;) {
        if (!hasWorkLocked()) {
            if (stopping_) {
                if (--threads_ == 0) allGone_.notify_all();
                return;
            }
            ++idle_;
            // Threads beyond the target (stand-ins for blocked workers) leave when work dries up.
            bool woken = wake_.wait_for(lock, kSpareIdleTime, [this] { return hasWorkLocked() || stopping_; });
            --idle_;
            if (!woken && threads_ - blocked_ > target_) {
                --threads_;
                return;
            }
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
