#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "Dispatch/Dispatch.h"
#include "Foundation/NSOperationQueue.h"

// An operation queue that can add an operation after a delay. Waiting operations count as the
// queue's own: operations() lists them (after the queue's others) and operationCount() counts them;
// cancelAllOperations() cancels them too, and they never run. An operation cancelled while it waits
// leaves the list and the count at once and is never added. Make queues with std::make_shared.
class QVOperationQueue : public NSOperationQueue {
public:
    QVOperationQueue();
    ~QVOperationQueue() override;

    // Adds the operation once `delay` seconds (on MonotonicClock) have passed, unless it was
    // cancelled meanwhile; a delay of 0 or less adds it in the private queue's next turn.
    void addOperation_afterDelay(const std::shared_ptr<NSOperation>& operation, double delay);

    void cancelAllOperations() override;
    std::vector<std::shared_ptr<NSOperation>> operations() const override;
    size_t operationCount() const override;

private:
    void addWaiting(const std::shared_ptr<NSOperation>& operation);
    // The waiting operations not cancelled; cancelled ones are dropped on the way.
    std::vector<std::shared_ptr<NSOperation>> liveWaiting() const;

    dispatch_queue_t queue_;  // the delay timers fire here
    mutable std::mutex mutex_;
    mutable std::vector<std::shared_ptr<NSOperation>> scheduled_;
};
