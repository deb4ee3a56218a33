#include "Foundation/NSThread.h"

#include <pthread.h>

#include <chrono>
#include <thread>

#include "Dispatch/Dispatch.h"
#include "Dispatch/DispatchQueue.h"

namespace {

thread_local std::shared_ptr<NSThread> tlCurrent;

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
    static void markFinished(NSThread& thread) { thread.state_ = NSThread::State::finished; }
};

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

void NSThread::start() {
    State expected = State::created;
    if (!state_.compare_exchange_strong(expected, State::executing)) return;
    auto self = std::static_pointer_cast<NSThread>(shared_from_this());
    std::thread([self] {
        tlCurrent = self;
        std::string initialName = self->name();
        if (!initialName.empty()) setSystemThreadName(initialName);
        self->main();
        NSThreadAccess::markFinished(*self);
        self->dictionary_.clear();
        tlCurrent.reset();
    }).detach();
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
    bool onItself = isMainThread() ? this == mainThread().get() : tlCurrent.get() == this;
    if (onItself) setSystemThreadName(name);
}
