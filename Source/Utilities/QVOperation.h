#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include "Foundation/NSError.h"
#include "Foundation/NSOperation.h"
#include "UIKit/UIApplicationTypes.h"

class NSThread;
class QVOperation;

// What an operation tells its delegate. Every message is optional (the defaults do nothing).
class QVOperationDelegate {
public:
    virtual ~QVOperationDelegate() = default;
    virtual void operationStarted(QVOperation&) {}
    virtual void operationHasProgress(QVOperation&) {}
    virtual void operationFinished(QVOperation&) {}
    // Before operationFinished when the operation was cancelled.
    virtual void operation_hasError(QVOperation&, const NSError&) {}
    virtual void operationCancelled(QVOperation&) {}
    // Asked at each delivery: the thread whose run loop should receive the messages; nullptr (the
    // default) delivers them at once on the operation's own thread.
    virtual std::shared_ptr<NSThread> operationResponseThread(QVOperation&) { return nullptr; }
};

// The two stock expiration handlers of setBackgroundExpirationHandler.
enum class QVOperationBackgroundHandler {
    cancelOperation,   // the operation is cancelled when background time runs out
    suspendOperation,  // only the background task ends; the operation goes on
};
inline constexpr QVOperationBackgroundHandler QVOperationCancelOperationBackgroundHandler =
    QVOperationBackgroundHandler::cancelOperation;
inline constexpr QVOperationBackgroundHandler QVOperationSuspendOperationBackgroundHandler =
    QVOperationBackgroundHandler::suspendOperation;

// A unit of work on an operation queue that reports its life to a delegate: started, progress
// (throttled), errors, cancelled, finished. Subclasses put their work in performOperation() and
// call the send... members. Operations must be owned by a shared_ptr.
//
// The delegate is held weakly. When it names a response thread other than the current one, every
// message (errors included) is queued on that thread's run loop without waiting, so messages keep
// their order and an operation never blocks on its delegate; a delegate gone by then hears nothing.
// Progress reports closer together than progressUpdateInterval (seconds on MonotonicClock, counted
// from the start message or the last report delivered) are dropped.
class QVOperation : public NSOperation {
public:
    ~QVOperation() override;

    // sendStartedMessage, performOperation, sendCancelledMessage when cancelled, sendFinishedMessage.
    void main() override;
    virtual void performOperation() {}

    std::shared_ptr<QVOperationDelegate> delegate() const;
    // Setting the delegate held does nothing.
    void setDelegate(const std::shared_ptr<QVOperationDelegate>& delegate);
    // The delegate is `delegate` (compared by identity).
    bool hasDelegate(const QVOperationDelegate* delegate) const;

    float progress() const { return progress_.load(); }
    void setProgress(float progress) { progress_ = progress; }
    double progressUpdateInterval() const { return progressUpdateInterval_.load(); }
    void setProgressUpdateInterval(double seconds) { progressUpdateInterval_ = seconds; }

    virtual void sendStartedMessage();
    void sendHasProgressMessage();
    virtual void sendFinishedMessage();
    void sendCancelledMessage();
    void sendError(const NSError& error);

    // Background tasks are available (the shared application begins them).
    static bool isSulmOrLater();
    // Passed to the operation when background tasks are available.
    void setThreadPriority(double priority);

    // Begins a background task (replacing one held) whose expiration runs the handler: a stock one,
    // or a block of the caller's (an empty block counts as cancelOperation).
    void setBackgroundExpirationHandler(QVOperationBackgroundHandler handler);
    void setBackgroundExpirationHandler(std::function<void()> handler);
    // The background task held, or UIBackgroundTaskInvalid (0).
    UIBackgroundTaskIdentifier backgroundTaskID() const;

private:
    void deliver(void (QVOperationDelegate::*message)(QVOperation&));
    void deliver(std::function<void(QVOperationDelegate&, QVOperation&)> message);
    void beginBackgroundTask(std::function<void()> expiration);
    void endHeldBackgroundTask();

    mutable std::mutex mutex_;
    std::weak_ptr<QVOperationDelegate> delegate_;
    std::atomic<double> progressUpdateInterval_{0};
    std::atomic<float> progress_{0};
    std::atomic<double> lastUpdate_{0};  // seconds on MonotonicClock
    UIBackgroundTaskIdentifier backgroundTaskID_ = 0;
};
