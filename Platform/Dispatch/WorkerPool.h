#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

// The one pool of worker threads behind every global and private dispatch queue. Jobs wait in four
// priority bands (0 = high ... 3 = background) and the highest non-empty band is served first.
// The pool keeps as many runnable workers as the machine has cores: when a worker blocks in a dispatch
// wait and work is pending, a stand-in thread starts; extra threads end after a while without work.
// A worker within that count waits for work with no time-out, so an idle process's workers sleep.
// A thread the system will not start (a thread limit) is not counted: its job waits for the workers
// there are, and with none at all the next submit, or a wait outside the pool, tries again.
class WorkerPool {
public:
    static constexpr int kBands = 4;
    // How long a thread beyond the target count waits for work before it leaves.
    static constexpr std::chrono::milliseconds kSpareIdleTime{5000};

    static WorkerPool& shared();

    // A private pool with `threads` runnable workers, for tests; the shared pool sizes itself to the
    // machine. Destroying a pool waits for its workers to finish their jobs and leave.
    // `idleWokeUp`, when given, is called (under the pool's lock) each time an idle worker's wait ends
    // with nothing to run and no stop: what a still process should never see.
    explicit WorkerPool(int threads, std::chrono::milliseconds spareIdleTime = kSpareIdleTime,
                        std::function<void()> idleWokeUp = {});
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Once the process's shutdown has seen every worker leave, jobs are dropped unrun.
    void submit(int band, std::function<void()> job);

    // Marks the calling thread, when it is a worker, as blocked for the scope's life (in the pool it
    // works for).
    class BlockingScope {
    public:
        BlockingScope();
        ~BlockingScope();
        BlockingScope(const BlockingScope&) = delete;
        BlockingScope& operator=(const BlockingScope&) = delete;

    private:
        WorkerPool* pool_;
    };

    static bool isWorkerThread();

    // For a thread that waits outside the pool (a blocking scope's, a run loop's turn): when the
    // shared pool has jobs queued and not one worker, every start having been refused, it tries to
    // start one again, so that work waited for is not held up for good by a limit that has passed.
    // One atomic load otherwise.
    static void retryIfStarved();
    // The same for a thread about to wait for a job queued in the pool (a dispatch_sync's turn, the
    // main run loop's wait for a completion): when still no worker could be started, it runs the
    // queued jobs itself, so that its wait can end where the limit does not pass. True when it ran any.
    static bool helpIfStarved();

    // Waits until no job is queued or running, or `timeout` passes; true when the pool went idle.
    // Jobs that queue further jobs keep it busy until the whole chain is done. Used before a process
    // or a test tears down the objects that background work may still reach. A worker thread gets
    // false at once: it would wait for itself.
    bool waitUntilIdle(std::chrono::milliseconds timeout);

private:
    friend struct WorkerExitNotice;
    void workerLoop();
    // The shutdown's step for the shared pool: workers run what is queued, then leave.
    void stop();
    bool waitUntilGone(std::chrono::steady_clock::time_point deadline);
    void threadEnded();
    void spawnLocked();
    // Starts a thread counted already: false when the system refused it, to be uncounted.
    bool startWorker();
    void uncountLocked();
    void startIfStarved();
    bool hasWorkLocked() const;

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> bands_[kBands];
    int threads_ = 0;
    int idle_ = 0;
    int blocked_ = 0;
    int running_ = 0;
    std::condition_variable idleChanged_;
    bool stopping_ = false;
    std::condition_variable allGone_;
    // The shared pool's threads until each has ended, its thread-local objects destroyed too.
    int living_ = 0;
    bool gone_ = false;  // every thread of the shared pool ended at shutdown: jobs are dropped
    // Jobs are queued with no worker to run them: every start was refused.
    std::atomic<bool> starved_{false};
    const int target_;
    const std::chrono::milliseconds spareIdleTime_;
    const std::function<void()> idleWokeUp_;
};
