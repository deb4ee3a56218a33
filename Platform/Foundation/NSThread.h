#pragma once

#include <any>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "Foundation/NSDate.h"
#include "Foundation/NSObject.h"

// A thread with a name and a per-thread dictionary. Threads started here are detached; the NSThread
// object stays alive while its thread runs. Threads that were not started here (the main thread,
// dispatch workers) get an NSThread object on their first currentThread().
class NSRunLoop;

class NSThread : public NSObject {
public:
    // Values of any C++ type (formatters, counters...), kept for the thread's life.
    using Dictionary = std::unordered_map<std::string, std::any>;

    // A thread that will run `block` (or main(), for subclasses) once started.
    static std::shared_ptr<NSThread> threadWithBlock(std::function<void()> block);
    static std::shared_ptr<NSThread> detachNewThreadWithBlock(std::function<void()> block);

    static std::shared_ptr<NSThread> currentThread();
    static std::shared_ptr<NSThread> mainThread();
    // The process's initial thread.
    static bool isMainThread();
    // Not for tests: they wait on conditions.
    static void sleepForTimeInterval(NSTimeInterval seconds);
    static void sleepUntilDate(NSDate date);

    // Runs the block on the main thread. With `wait`, returns after it ran (at once when called on
    // the main thread); without, queues it on the main queue even from the main thread.
    static void performOnMainThread(std::function<void()> block, bool waitUntilDone);
    // performSelector:onThread:withObject:waitUntilDone:. Runs the block in a turn of `thread`'s run
    // loop (the main thread: as performOnMainThread). With `wait`, returns after it ran: at once, running
    // it inline, when called on that thread itself; otherwise the caller waits until the thread's loop
    // runs it, or until the thread ends (a thread that ends drops what it was asked to run). A thread
    // that has already ended runs nothing, and nothing waits for it.
    static void performOnThread(const std::shared_ptr<NSThread>& thread, std::function<void()> block,
                                bool waitUntilDone);

    explicit NSThread(std::function<void()> block = {});
    ~NSThread() override;

    // Starts the thread; the object must be owned by a shared_ptr. A second start does nothing. 0, or
    // the errno when the system would not start a thread (a thread limit): the thread is then finished
    // without having run, and the caller reports that its work could not be done.
    int start();
    // What the thread runs; the default calls the block given at creation.
    virtual void main();

    // The name; when set on the running thread itself, the system thread name (first 15 bytes) too.
    std::string name() const;
    void setName(const std::string& name);

    // Only the thread itself may use its dictionary, as on the platform.
    virtual Dictionary& threadDictionary() { return dictionary_; }

    // The thread's run loop, made on first use (from any thread); nullptr once the thread has ended.
    // NSRunLoop::currentRunLoop() answers this for the calling thread.
    std::shared_ptr<NSRunLoop> runLoop();

    bool isExecuting() const { return state_.load() == State::executing; }
    bool isFinished() const { return state_.load() == State::finished; }
    bool isCancelled() const { return cancelled_.load(); }
    // Only sets the flag; the thread's code decides when to look at it.
    void cancel() { cancelled_ = true; }

private:
    enum class State { created, executing, finished };
    friend struct NSThreadAccess;

    std::function<void()> block_;
    mutable std::mutex nameMutex_;
    std::string name_;
    Dictionary dictionary_;
    std::mutex runLoopMutex_;
    std::shared_ptr<NSRunLoop> runLoop_;
    bool runLoopClosed_ = false;
    std::atomic<State> state_{State::created};
    std::atomic<bool> cancelled_{false};
};
