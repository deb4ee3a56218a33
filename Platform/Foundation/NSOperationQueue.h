#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Foundation/NSObject.h"
#include "Foundation/NSOperation.h"

// Runs operations on the dispatch pool (the main queue's on the main thread's run loop), in the order
// they were added among those that are ready, at most maxConcurrentOperationCount at a time.
// Queues must be owned by a shared_ptr (make them with std::make_shared).
class NSOperationQueue : public NSObject {
public:
    static constexpr long NSOperationQueueDefaultMaxConcurrentOperationCount = -1;

    // Runs its operations one at a time on the main thread, when the main run loop runs.
    static std::shared_ptr<NSOperationQueue> mainQueue();
    // The queue running the calling operation; the main queue on the main thread; otherwise nullptr.
    static std::shared_ptr<NSOperationQueue> currentQueue();

    NSOperationQueue();
    ~NSOperationQueue() override;

    std::string name() const;
    void setName(std::string name);
    long maxConcurrentOperationCount() const;
    // -1 (the default) lets the pool decide; 1 makes the queue serial.
    void setMaxConcurrentOperationCount(long count);
    bool isSuspended() const;
    // A suspended queue starts no new operation; those running finish.
    void setSuspended(bool suspended);

    // An operation belongs to one queue and is added once; finished operations are ignored.
    // addOperation, cancelAllOperations, operations and operationCount are virtual so that subclasses
    // can keep state of their own.
    virtual void addOperation(const std::shared_ptr<NSOperation>& operation);
    void addOperations_waitUntilFinished(const std::vector<std::shared_ptr<NSOperation>>& operations, bool wait);
    std::shared_ptr<NSBlockOperation> addOperationWithBlock(std::function<void()> block);

    // The operations not yet finished, in the order they were added. Virtual, with addOperation, for
    // queues that hold operations of their own before adding them.
    virtual std::vector<std::shared_ptr<NSOperation>> operations() const;
    virtual size_t operationCount() const;

    virtual void cancelAllOperations();
    // Blocks until every operation added so far (and their completion blocks) has finished. Never on
    // the thread that runs them (the main queue's from the main thread).
    void waitUntilAllOperationsAreFinished();

private:
    explicit NSOperationQueue(bool isMain);
    struct Entry {
        std::shared_ptr<NSOperation> operation;
        bool started = false;
    };

    void startReadyOperations();
    void operationFinished(const NSOperation* operation);
    void run(const std::shared_ptr<NSOperation>& operation);

    const bool isMain_;
    mutable std::mutex mutex_;
    std::condition_variable drained_;
    std::string name_;
    long maxConcurrent_;
    bool suspended_ = false;
    long running_ = 0;
    std::vector<Entry> entries_;
};
