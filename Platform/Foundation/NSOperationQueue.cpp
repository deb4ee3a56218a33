/*
 * Schedules operations: entries_ holds the unfinished ones in order of addition,
 * startReadyOperations() picks those that may run, and run() hands each to a dispatch queue.
 * Events that may unblock work, such as an addition, a finished dependency, a freed slot, a new
 * limit or a resume, lead back to startReadyOperations(). When an operation finishes, its observer
 * calls operationFinished(), which drops the entry and frees the slot. mutex_ guards the entries,
 * the running count and the settings.
 */
#include "Foundation/NSOperationQueue.h"

#include <algorithm>

#include "Dispatch/Dispatch.h"
#include "Dispatch/DispatchQueue.h"
#include "Dispatch/WorkerPool.h"

namespace {
// A raw pointer, set only while the closure in run() holds the queue by shared_ptr.
thread_local NSOperationQueue* tlCurrentOperationQueue = nullptr;
}

NSOperationQueue::NSOperationQueue() : NSOperationQueue(false) {}

NSOperationQueue::NSOperationQueue(bool isMain)
    : isMain_(isMain), maxConcurrent_(isMain ? 1 : NSOperationQueueDefaultMaxConcurrentOperationCount) {}

NSOperationQueue::~NSOperationQueue() = default;

std::shared_ptr<NSOperationQueue> NSOperationQueue::mainQueue() {
    // Never freed, so the queue stays usable during static destruction. Plain new is needed
    // because make_shared cannot reach the private constructor.
    static const auto* queue = new std::shared_ptr<NSOperationQueue>(new NSOperationQueue(true));
    return *queue;
}

std::shared_ptr<NSOperationQueue> NSOperationQueue::currentQueue() {
    if (tlCurrentOperationQueue) return std::static_pointer_cast<NSOperationQueue>(tlCurrentOperationQueue->shared_from_this());
    if (DispatchQueue::isMainThread()) return mainQueue();
    return nullptr;
}

std::string NSOperationQueue::name() const {
    std::lock_guard lock(mutex_);
    return name_;
}

void NSOperationQueue::setName(std::string name) {
    std::lock_guard lock(mutex_);
    name_ = std::move(name);
}

long NSOperationQueue::maxConcurrentOperationCount() const {
    std::lock_guard lock(mutex_);
    return maxConcurrent_;
}

void NSOperationQueue::setMaxConcurrentOperationCount(long count) {
    if (isMain_) return;
    {
        std::lock_guard lock(mutex_);
        // Negative counts all become "no limit". Zero is kept and starts nothing, since running_
        // >= 0 already holds.
        maxConcurrent_ = count < 0 ? NSOperationQueueDefaultMaxConcurrentOperationCount : count;
    }
    startReadyOperations();
}

bool NSOperationQueue::isSuspended() const {
    std::lock_guard lock(mutex_);
    return suspended_;
}

void NSOperationQueue::setSuspended(bool suspended) {
    {
        std::lock_guard lock(mutex_);
        suspended_ = suspended;
    }
    if (!suspended) startReadyOperations();
}

void NSOperationQueue::addOperation(const std::shared_ptr<NSOperation>& operation) {
    if (!operation || operation->isFinished()) return;
    {
        std::lock_guard lock(mutex_);
        for (const auto& entry : entries_) {
            if (entry.operation == operation) return;
        }
        entries_.push_back({operation});
    }
    // Observers hold the queue weakly, so an operation that is still pending does not keep its
    // queue alive. They are registered after the lock is released because whenFinished() may call
    // them at once, and they take mutex_.
    std::weak_ptr<NSOperationQueue> weakSelf = std::static_pointer_cast<NSOperationQueue>(shared_from_this());
    // A dependency that finishes may make this operation ready.
    for (const auto& dependency : operation->dependencies()) {
        dependency->whenFinished([weakSelf] {
            if (auto self = weakSelf.lock()) self->startReadyOperations();
        });
    }
    // The raw pointer is only compared, never dereferenced; capturing the shared_ptr would make
    // the operation own itself through its observer list.
    const NSOperation* raw = operation.get();
    operation->whenFinished([weakSelf, raw] {
        if (auto self = weakSelf.lock()) self->operationFinished(raw);
    });
    startReadyOperations();
}

void NSOperationQueue::addOperations_waitUntilFinished(const std::vector<std::shared_ptr<NSOperation>>& operations,
                                                       bool wait) {
    // All are added before the first wait, since an earlier operation may depend on a later one.
    for (const auto& operation : operations) addOperation(operation);
    if (!wait) return;
    for (const auto& operation : operations) {
        if (operation) operation->waitUntilFinished();
    }
}

std::shared_ptr<NSBlockOperation> NSOperationQueue::addOperationWithBlock(std::function<void()> block) {
    auto operation = NSBlockOperation::blockOperationWithBlock(std::move(block));
    addOperation(operation);
    return operation;
}

std::vector<std::shared_ptr<NSOperation>> NSOperationQueue::operations() const {
    std::lock_guard lock(mutex_);
    std::vector<std::shared_ptr<NSOperation>> result;
    result.reserve(entries_.size());
    for (const auto& entry : entries_) result.push_back(entry.operation);
    return result;
}

size_t NSOperationQueue::operationCount() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

void NSOperationQueue::cancelAllOperations() {
    for (const auto& operation : operations()) operation->cancel();
    startReadyOperations();  // cancelled operations are ready: let them finish
}

void NSOperationQueue::waitUntilAllOperationsAreFinished() {
    std::unique_lock lock(mutex_);
    if (entries_.empty()) return;
    WorkerPool::BlockingScope blocking;
    drained_.wait(lock, [this] { return entries_.empty(); });
}

void NSOperationQueue::startReadyOperations() {
    std::vector<std::shared_ptr<NSOperation>> toStart;
    {
        std::lock_guard lock(mutex_);
        for (auto& entry : entries_) {
            // With a limit of 2, one operation running and entries A (started), B (not ready), C
            // and D (ready), A and B are passed over, C starts and takes running_ to 2, and D ends
            // the loop.
            if (suspended_ || (maxConcurrent_ >= 0 && running_ >= maxConcurrent_)) break;
            if (entry.started || !entry.operation->isReady()) continue;
            // Set under the lock, so two threads that get here together cannot dispatch the same
            // operation twice.
            entry.started = true;
            ++running_;
            toStart.push_back(entry.operation);
        }
    }
    for (const auto& operation : toStart) run(operation);
}

void NSOperationQueue::run(const std::shared_ptr<NSOperation>& operation) {
    auto self = std::static_pointer_cast<NSOperationQueue>(shared_from_this());
    auto queue = isMain_ ? dispatch_get_main_queue() : dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0);
    dispatch_async(queue, [self, operation] {
        NSOperationQueue* outer = tlCurrentOperationQueue;
        tlCurrentOperationQueue = self.get();
        operation->start();
        tlCurrentOperationQueue = outer;
    });
}

void NSOperationQueue::operationFinished(const NSOperation* operation) {
    {
        std::lock_guard lock(mutex_);
        auto found = std::find_if(entries_.begin(), entries_.end(),
                                  [&](const Entry& entry) { return entry.operation.get() == operation; });
        if (found == entries_.end()) return;
        // An operation that finished without this queue starting it took no slot, so there is none
        // to give back.
        if (found->started) --running_;
        entries_.erase(found);
        if (entries_.empty()) drained_.notify_all();
    }
    startReadyOperations();
}
