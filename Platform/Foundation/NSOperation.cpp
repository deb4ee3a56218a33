/*
 * Carries a unit of work from not started through executing to finished, with one mutex per
 * operation guarding its flags, dependencies and callbacks. start() decides whether main() runs
 * and ends in markFinished(), which wakes blocked waiters and then calls the completion block and
 * the observers. Code supplied from outside, meaning main(), the completion block and the
 * observers, is called with that mutex released, so it can call back into the operation.
 */
#include "Foundation/NSOperation.h"

#include <algorithm>

#include "Dispatch/WorkerPool.h"

NSOperation::~NSOperation() = default;

void NSOperation::start() {
    {
        std::lock_guard lock(mutex_);
        if (executing_ || finished_) return;
    }
    if (!isCancelled()) {
        markExecuting();
        main();
    }
    // A cancelled operation gets here too, so its waiters and the operations depending on it are
    // released although main() did not run.
    markFinished();
}

void NSOperation::cancel() {
    std::lock_guard lock(mutex_);
    cancelled_ = true;
}

bool NSOperation::isCancelled() const {
    std::lock_guard lock(mutex_);
    return cancelled_;
}

bool NSOperation::isExecuting() const {
    std::lock_guard lock(mutex_);
    return executing_;
}

bool NSOperation::isFinished() const {
    std::lock_guard lock(mutex_);
    return finished_;
}

bool NSOperation::isReady() const {
    std::vector<std::shared_ptr<NSOperation>> dependencies;
    {
        std::lock_guard lock(mutex_);
        if (cancelled_) return true;
        // Copied so that this lock is gone before each dependency locks its own mutex: two
        // operations that list each other cannot deadlock here.
        dependencies = dependencies_;
    }
    return std::all_of(dependencies.begin(), dependencies.end(), [](const auto& op) { return op->isFinished(); });
}

std::function<void()> NSOperation::completionBlock() const {
    std::lock_guard lock(mutex_);
    return completionBlock_;
}

void NSOperation::setCompletionBlock(std::function<void()> block) {
    std::lock_guard lock(mutex_);
    completionBlock_ = std::move(block);
}

void NSOperation::addDependency(const std::shared_ptr<NSOperation>& operation) {
    // An operation that depended on itself could not become ready unless it was cancelled.
    if (!operation || operation.get() == this) return;
    std::lock_guard lock(mutex_);
    if (std::find(dependencies_.begin(), dependencies_.end(), operation) == dependencies_.end()) {
        dependencies_.push_back(operation);
    }
}

void NSOperation::removeDependency(const std::shared_ptr<NSOperation>& operation) {
    std::lock_guard lock(mutex_);
    dependencies_.erase(std::remove(dependencies_.begin(), dependencies_.end(), operation), dependencies_.end());
}

std::vector<std::shared_ptr<NSOperation>> NSOperation::dependencies() const {
    std::lock_guard lock(mutex_);
    return dependencies_;
}

void NSOperation::waitUntilFinished() {
    std::unique_lock lock(mutex_);
    if (finished_) return;
    WorkerPool::BlockingScope blocking;
    finishedCondition_.wait(lock, [this] { return finished_; });
}

std::string NSOperation::name() const {
    std::lock_guard lock(mutex_);
    return name_;
}

void NSOperation::setName(std::string name) {
    std::lock_guard lock(mutex_);
    name_ = std::move(name);
}

double NSOperation::threadPriority() const {
    std::lock_guard lock(mutex_);
    return threadPriority_;
}

void NSOperation::setThreadPriority(double priority) {
    std::lock_guard lock(mutex_);
    threadPriority_ = std::clamp(priority, 0.0, 1.0);
}

void NSOperation::whenFinished(std::function<void()> observer) {
    {
        std::lock_guard lock(mutex_);
        // Tested under the lock that markFinished() holds while it sets finished_, so an observer
        // is either queued in time for the swap there or called right here, and none is lost.
        if (!finished_) {
            finishObservers_.push_back(std::move(observer));
            return;
        }
    }
    observer();
}

void NSOperation::markExecuting() {
    std::lock_guard lock(mutex_);
    executing_ = true;
}

void NSOperation::markFinished() {
    std::function<void()> completion;
    std::vector<std::function<void()>> observers;
    {
        std::lock_guard lock(mutex_);
        if (finished_) return;
        executing_ = false;
        finished_ = true;
        completion = std::move(completionBlock_);
        observers.swap(finishObservers_);
        finishedCondition_.notify_all();
    }
    // The completion block comes before the observers because a queue drops the operation in its
    // observer; waiting for the queue to drain thereby covers the completion block.
    if (completion) completion();
    for (auto& observer : observers) observer();
}

std::shared_ptr<NSBlockOperation> NSBlockOperation::blockOperationWithBlock(std::function<void()> block) {
    auto operation = std::make_shared<NSBlockOperation>();
    operation->addExecutionBlock(std::move(block));
    return operation;
}

void NSBlockOperation::addExecutionBlock(std::function<void()> block) {
    if (!block) return;
    std::lock_guard lock(blocksMutex_);
    blocks_.push_back(std::move(block));
}

std::vector<std::function<void()>> NSBlockOperation::executionBlocks() const {
    std::lock_guard lock(blocksMutex_);
    return blocks_;
}

void NSBlockOperation::main() {
    // Works on a copy taken under the lock, so a block may add another one without deadlock, but a
    // block added after the copy is not run.
    for (auto& block : executionBlocks()) block();
}
