/*
 * Runs blocks on detached system threads and hands blocks to threads that are already running, by
 * way of their run loops. A thread's state moves from created to executing in start(), then to
 * finished once its main() has returned or the system refused to start it. The thread-local
 * pointer tells currentThread() which object belongs to the caller, and threads not started here
 * get theirs on first request. The run loop is made on demand and closed under one mutex, so a
 * waiting performOnThread() is released even when the target thread ends first.
 */
#include "Foundation/NSThread.h"

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <thread>

#include "Dispatch/Dispatch.h"
#include "Dispatch/DispatchQueue.h"
#include "Dispatch/WorkerPool.h"
#include "Foundation/NSRunLoop.h"
#include "System/PerThread.h"
#include "System/ThreadEnd.h"
#include "System/ThreadStart.h"

namespace {

MB_PER_THREAD(thread_local std::shared_ptr<NSThread> tlCurrent;)

void setSystemThreadName(const std::string& name) {
    // The kernel keeps 15 bytes and a terminator; cut on a UTF-8 character boundary.
    std::string shortName = name.substr(0, 15);
    while (!shortName.empty() && (static_cast<unsigned char>(shortName.back()) & 0xC0) == 0x80) shortName.pop_back();
    if (!shortName.empty() && static_cast<unsigned char>(shortName.back()) >= 0xC0) shortName.pop_back();
    pthread_setname_np(pthread_self(), shortName.c_str());
}

}  // namespace

struct NSThreadAccess {
    static void markExecuting(NSThread& thread) { thread.state_ = NSThread::State::executing; }
    static void markFinished(NSThread& thread) {
        // What the loop still holds is released here, on the thread, before it is marked finished.
        std::shared_ptr<NSRunLoop> loop;
        {
            // Closing and taking the loop form one step under the mutex, so a concurrent runLoop()
            // either gets the loop before this or nullptr after it.
            std::lock_guard lock(thread.runLoopMutex_);
            thread.runLoopClosed_ = true;
            loop = std::move(thread.runLoop_);
        }
        // Released outside the lock: dropping queued blocks can run destructors that call
        // runLoop() on this thread, and the mutex is not recursive.
        loop.reset();
        thread.state_ = NSThread::State::finished;
    }
};

namespace {

// Tells a waiting caller that a block sent to another thread is done with: run, or dropped unrun.
class PerformSignal {
public:
    void set() {
        std::lock_guard lock(mutex_);
        done_ = true;
        changed_.notify_all();
    }
    void wait() {
        std::unique_lock lock(mutex_);
        if (done_) return;
        // Entered only when the caller really has to block; a signal already set returns above.
        WorkerPool::BlockingScope blocking;
        changed_.wait(lock, [this] { return done_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool done_ = false;
};

// Owned by the queued block: destroyed when the block has run or when the loop drops it.
struct PerformGuard {
    explicit PerformGuard(std::shared_ptr<PerformSignal> s) : signal(std::move(s)) {}
    PerformGuard(const PerformGuard&) = delete;
    PerformGuard& operator=(const PerformGuard&) = delete;
    ~PerformGuard() { signal->set(); }
    const std::shared_ptr<PerformSignal> signal;
};

}  // namespace

NSThread::NSThread(std::function<void()> block) : block_(std::move(block)) {}

NSThread::~NSThread() = default;

std::shared_ptr<NSThread> NSThread::threadWithBlock(std::function<void()> block) {
    return std::make_shared<NSThread>(std::move(block));
}

std::shared_ptr<NSThread> NSThread::detachNewThreadWithBlock(std::function<void()> block) {
    auto thread = threadWithBlock(std::move(block));
    thread->start();
    return thread;
}

std::shared_ptr<NSThread> NSThread::mainThread() {
    // Allocated once and never deleted, so the object stays usable while statics are destroyed at
    // exit.
    static const auto* main = [] {
        auto thread = std::make_shared<NSThread>();
        thread->name_ = "main";
        NSThreadAccess::markExecuting(*thread);
        return new std::shared_ptr<NSThread>(thread);
    }();
    return *main;
}

std::shared_ptr<NSThread> NSThread::currentThread() {
    if (isMainThread()) return mainThread();
    if (!tlCurrent) {
        tlCurrent = std::make_shared<NSThread>();
        NSThreadAccess::markExecuting(*tlCurrent);
    }
    return tlCurrent;
}

bool NSThread::isMainThread() { return DispatchQueue::isMainThread(); }

void NSThread::sleepForTimeInterval(NSTimeInterval seconds) {
    // Zero and negative intervals return at once, so a date already past does not sleep.
    if (seconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

void NSThread::sleepUntilDate(NSDate date) { sleepForTimeInterval(date.timeIntervalSinceNow()); }

void NSThread::performOnMainThread(std::function<void()> block, bool waitUntilDone) {
    if (!block) return;
    if (waitUntilDone) {
        dispatch_sync(dispatch_get_main_queue(), block);
    } else {
        dispatch_async(dispatch_get_main_queue(), std::move(block));
    }
}

void NSThread::performOnThread(const std::shared_ptr<NSThread>& thread, std::function<void()> block,
                               bool waitUntilDone) {
    if (!thread || !block) return;
    if (thread == mainThread()) {
        performOnMainThread(std::move(block), waitUntilDone);
        return;
    }
    // Waiting here for the thread's own loop would block the very thread that has to run the
    // block.
    if (waitUntilDone && thread == currentThread()) {
        block();
        return;
    }
    auto loop = thread->runLoop();
    if (!loop) return;
    if (!waitUntilDone) {
        loop->performBlock(std::move(block));
        return;
    }
    auto signal = std::make_shared<PerformSignal>();
    {
        // The inner scope drops the caller's reference to the guard before the wait. Otherwise a
        // block dropped unrun would leave the guard alive and the wait would never end.
        auto guard = std::make_shared<PerformGuard>(signal);
        loop->performBlock([guard, block = std::move(block)]() mutable {
            // Moved to a local so that the block's captures go when this call ends, even if the
            // loop keeps the wrapper longer.
            auto run = std::move(block);
            block = nullptr;
            run();
            // Wakes the caller as soon as the block returns; the guard's later set() changes
            // nothing.
            guard->signal->set();
        });
    }
    loop.reset();  // a loop released by its ending thread drops the block, which ends the wait
    signal->wait();
}

std::shared_ptr<NSRunLoop> NSThread::runLoop() {
    if (this == mainThread().get()) return NSRunLoop::mainRunLoop();
    std::lock_guard lock(runLoopMutex_);
    if (runLoopClosed_) return nullptr;
    if (!runLoop_) runLoop_ = NSRunLoop::makeThreadRunLoop();
    return runLoop_;
}

int NSThread::start() {
    State expected = State::created;
    // Only one caller can move created to executing; a second start() finds another state and
    // returns 0.
    if (!state_.compare_exchange_strong(expected, State::executing)) return 0;
    auto self = std::static_pointer_cast<NSThread>(shared_from_this());
    const int error = ThreadStart::detached("NSThread", [self] {
        // The thread object, and what its block holds (work counted for the process's shutdown, which
        // may then let the process exit), goes only once the thread has wholly ended.
        ThreadEnd::whenEnded([held = self]() mutable { held.reset(); });
        // Set before main(), so that currentThread() inside the block finds this object instead of
        // making another.
        tlCurrent = self;
        std::string initialName = self->name();
        if (!initialName.empty()) setSystemThreadName(initialName);
        self->main();
        NSThreadAccess::markFinished(*self);
        self->dictionary_.clear();
        tlCurrent.reset();
    });
    // No thread exists to do this, so the caller closes the loop and marks the object finished.
    if (error != 0) NSThreadAccess::markFinished(*this);
    return error;
}

void NSThread::main() {
    if (block_) block_();
}

std::string NSThread::name() const {
    std::lock_guard lock(nameMutex_);
    return name_;
}

void NSThread::setName(const std::string& name) {
    {
        std::lock_guard lock(nameMutex_);
        name_ = name;
    }
    // Compares tlCurrent directly, since currentThread() would create an object for a thread that
    // has none. A name set before start() is applied by the new thread itself.
    bool onItself = isMainThread() ? this == mainThread().get() : tlCurrent.get() == this;
    if (onItself) setSystemThreadName(name);
}
