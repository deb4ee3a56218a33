/*
 * Holds delayed operations in scheduled_ until a timer on a private serial queue moves them into
 * the base operation queue. Timers are not withdrawn: cancelling empties the list, and a timer
 * that no longer finds its operation there does nothing. mutex_ guards the list and is released
 * before operations are cancelled or added, so code run by those calls can use the queue again.
 */
#include "Utilities/QVOperationQueue.h"

#include <algorithm>
#include <cmath>

#include "Foundation/NSString.h"

QVOperationQueue::QVOperationQueue()
    : queue_(dispatch_queue_create(NSString::stringWithFormat("%@-%p", "QVOperationQueue", static_cast<const void*>(this)).c_str(),
                                   DISPATCH_QUEUE_SERIAL)) {}

QVOperationQueue::~QVOperationQueue() {
    std::vector<std::shared_ptr<NSOperation>> waiting;
    {
        std::lock_guard lock(mutex_);
        waiting.swap(scheduled_);
    }
    for (const auto& operation : waiting) operation->cancel();
}

void QVOperationQueue::addOperation_afterDelay(const std::shared_ptr<NSOperation>& operation, double delay) {
    if (!operation) return;
    // 1.5 seconds give 1,500,000,000. The cap, about 290 years, lies just under the int64_t limit
    // so that the cast below cannot overflow; a NaN or infinite delay gets the cap as well.
    const double nanoseconds = std::isfinite(delay) ? std::clamp(delay * 1e9, 0.0, 9.2e18) : 9.2e18;
    const dispatch_time_t deadline = dispatch_time(DISPATCH_TIME_NOW, int64_t(nanoseconds));
    {
        std::lock_guard lock(mutex_);
        // An operation already waiting keeps its first deadline; the second call is ignored.
        if (std::find(scheduled_.begin(), scheduled_.end(), operation) != scheduled_.end()) return;
        scheduled_.push_back(operation);
    }
    // The timer keeps neither the queue nor the operation alive; until it fires, scheduled_ is
    // what holds the operation for the queue.
    std::weak_ptr<QVOperationQueue> weakSelf = std::static_pointer_cast<QVOperationQueue>(shared_from_this());
    std::weak_ptr<NSOperation> weakOperation = operation;
    dispatch_after(deadline, queue_, [weakSelf, weakOperation] {
        auto self = weakSelf.lock();
        auto waiting = weakOperation.lock();
        if (self && waiting) self->addWaiting(waiting);
    });
}

void QVOperationQueue::addWaiting(const std::shared_ptr<NSOperation>& operation) {
    {
        std::lock_guard lock(mutex_);
        auto found = std::find(scheduled_.begin(), scheduled_.end(), operation);
        if (found == scheduled_.end()) return;  // cancelled with the others
        scheduled_.erase(found);
    }
    // A cancelled operation can still be in the list here, since liveWaiting() prunes only when
    // someone lists or counts.
    if (!operation->isCancelled()) NSOperationQueue::addOperation(operation);
}

std::vector<std::shared_ptr<NSOperation>> QVOperationQueue::liveWaiting() const {
    std::lock_guard lock(mutex_);
    std::erase_if(scheduled_, [](const auto& operation) { return operation->isCancelled(); });
    return scheduled_;
}

void QVOperationQueue::cancelAllOperations() {
    std::vector<std::shared_ptr<NSOperation>> waiting;
    {
        std::lock_guard lock(mutex_);
        waiting.swap(scheduled_);
    }
    for (const auto& operation : waiting) operation->cancel();
    NSOperationQueue::cancelAllOperations();
}

std::vector<std::shared_ptr<NSOperation>> QVOperationQueue::operations() const {
    auto all = NSOperationQueue::operations();
    auto waiting = liveWaiting();
    all.insert(all.end(), waiting.begin(), waiting.end());
    return all;
}

size_t QVOperationQueue::operationCount() const {
    const size_t queued = NSOperationQueue::operationCount();
    return queued + liveWaiting().size();
}
