#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Foundation/NSObject.h"

// A unit of work with a life: ready (its dependencies finished) -> executing -> finished, and a
// cancelled flag that the work reads. Subclasses override main(); an operation that finishes later
// than start() returns (it waits for a connection, say) overrides start() and calls
// markExecuting() / markFinished() itself.
class NSOperation : public NSObject {
public:
    NSOperation() = default;
    ~NSOperation() override;

    // Runs the operation on the calling thread: a cancelled operation finishes without running main().
    virtual void start();
    virtual void main() {}
    // Sets the flag; main() decides when to stop. A cancelled operation counts as ready.
    virtual void cancel();

    bool isCancelled() const;
    bool isExecuting() const;
    bool isFinished() const;
    bool isReady() const;
    virtual bool isAsynchronous() const { return false; }

    // Called once, on the thread that finishes the operation, after isFinished became true.
    std::function<void()> completionBlock() const;
    void setCompletionBlock(std::function<void()> block);

    // The operation stays not ready until these have finished (cancelled ones finish too).
    void addDependency(const std::shared_ptr<NSOperation>& operation);
    void removeDependency(const std::shared_ptr<NSOperation>& operation);
    std::vector<std::shared_ptr<NSOperation>> dependencies() const;

    // Blocks until the operation finished. Never on the thread that must run it.
    void waitUntilFinished();

    std::string name() const;
    void setName(std::string name);
    // 0..1, default 0.5. Recorded only: the worker pool runs every operation at one system priority.
    double threadPriority() const;
    void setThreadPriority(double priority);

    // Runs `observer` once the operation finishes (at once when it already has). For queues.
    void whenFinished(std::function<void()> observer);

protected:
    void markExecuting();
    void markFinished();

private:
    mutable std::mutex mutex_;
    std::condition_variable finishedCondition_;
    bool cancelled_ = false;
    bool executing_ = false;
    bool finished_ = false;
    std::string name_;
    double threadPriority_ = 0.5;
    std::function<void()> completionBlock_;
    std::vector<std::shared_ptr<NSOperation>> dependencies_;
    std::vector<std::function<void()>> finishObservers_;
};

// An operation that runs one or more blocks, in order.
class NSBlockOperation : public NSOperation {
public:
    static std::shared_ptr<NSBlockOperation> blockOperationWithBlock(std::function<void()> block);

    void addExecutionBlock(std::function<void()> block);
    std::vector<std::function<void()>> executionBlocks() const;
    void main() override;

private:
    mutable std::mutex blocksMutex_;
    std::vector<std::function<void()>> blocks_;
};
