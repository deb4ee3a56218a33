/*
 * Runs an operation's work between a start and a finish message and carries its messages to a
 * weakly held delegate. The send members go through deliver, which asks the delegate for its
 * response thread and then either calls it directly or queues the call there. mutex_ guards the
 * delegate and the background task identifier, and is released before the delegate or the
 * application is called. A held background task is ended by the finish message or when another
 * replaces it.
 */
#include "Utilities/QVOperation.h"

#include "Dispatch/MonotonicClock.h"
#include "Foundation/NSThread.h"
#include "UIKit/UIApplication.h"

namespace {

double monotonicSeconds() { return double(MonotonicClock::nowNanos()) / 1e9; }

}  // namespace

QVOperation::~QVOperation() {
    std::lock_guard lock(mutex_);
    delegate_.reset();
}

void QVOperation::main() {
    sendStartedMessage();
    performOperation();
    // Cancellation is looked at once, after the work, so performOperation has to watch
    // isCancelled() itself if it is to stop early.
    if (isCancelled()) sendCancelledMessage();
    sendFinishedMessage();
}

std::shared_ptr<QVOperationDelegate> QVOperation::delegate() const {
    std::lock_guard lock(mutex_);
    return delegate_.lock();
}

void QVOperation::setDelegate(const std::shared_ptr<QVOperationDelegate>& delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = delegate;
}

bool QVOperation::hasDelegate(const QVOperationDelegate* delegate) const {
    // delegate() takes mutex_, which is not recursive, so this must not be called with the lock
    // held.
    auto held = this->delegate();
    return held && held.get() == delegate;
}

void QVOperation::deliver(void (QVOperationDelegate::*message)(QVOperation&)) {
    deliver([message](QVOperationDelegate& delegate, QVOperation& operation) { (delegate.*message)(operation); });
}

void QVOperation::deliver(std::function<void(QVOperationDelegate&, QVOperation&)> message) {
    // The strong reference keeps the delegate alive through a direct call.
    auto delegate = this->delegate();
    if (!delegate) return;
    auto thread = delegate->operationResponseThread(*this);
    if (thread && thread != NSThread::currentThread()) {
        // The queued block owns the operation, so the reference handed to the delegate is still
        // valid when the message runs.
        auto self = std::static_pointer_cast<QVOperation>(shared_from_this());
        std::weak_ptr<QVOperationDelegate> weakDelegate = delegate;
        NSThread::performOnThread(
            thread,
            [self, weakDelegate, message = std::move(message)] {
                if (auto target = weakDelegate.lock()) message(*target, *self);
            },
            false);
        return;
    }
    message(*delegate, *this);
}

void QVOperation::sendStartedMessage() {
    // Starting the clock here makes the first progress report wait out the interval too.
    lastUpdate_ = monotonicSeconds();
    deliver(&QVOperationDelegate::operationStarted);
}

void QVOperation::sendHasProgressMessage() {
    const double now = monotonicSeconds();
    // With an interval of 0.5 and the last report at 10.0, one at 10.3 is dropped and one at 10.5
    // goes out. A dropped report leaves lastUpdate_ alone, so it does not postpone the next.
    if (lastUpdate_.load() + progressUpdateInterval() > now) return;
    lastUpdate_ = now;
    deliver(&QVOperationDelegate::operationHasProgress);
}

void QVOperation::sendFinishedMessage() {
    // An override has to call this version for the held task to end here, as endHeldBackgroundTask
    // is private.
    endHeldBackgroundTask();
    deliver(&QVOperationDelegate::operationFinished);
}

void QVOperation::sendCancelledMessage() { deliver(&QVOperationDelegate::operationCancelled); }

void QVOperation::sendError(const NSError& error) {
    // The error is captured by value because the message may run after the caller's reference is
    // gone.
    deliver([error](QVOperationDelegate& delegate, QVOperation& operation) { delegate.operation_hasError(operation, error); });
}

// beginBackgroundTask uses the shared application without a null check, so its callers test this
// first.
bool QVOperation::isSulmOrLater() { return UIApplication::sharedApplication() != nullptr; }

void QVOperation::setThreadPriority(double priority) {
    if (isSulmOrLater()) NSOperation::setThreadPriority(priority);
}

void QVOperation::setBackgroundExpirationHandler(QVOperationBackgroundHandler handler) {
    if (!isSulmOrLater()) return;
    // Held weakly, so that a pending expiration handler does not keep the operation alive.
    std::weak_ptr<QVOperation> weakSelf = std::static_pointer_cast<QVOperation>(shared_from_this());
    if (handler == QVOperationBackgroundHandler::cancelOperation) {
        beginBackgroundTask([weakSelf] {
            if (auto self = weakSelf.lock()) self->cancel();
        });
    } else {
        beginBackgroundTask([weakSelf] {
            if (auto self = weakSelf.lock()) self->endHeldBackgroundTask();
        });
    }
}

void QVOperation::setBackgroundExpirationHandler(std::function<void()> handler) {
    if (!handler) {
        setBackgroundExpirationHandler(QVOperationCancelOperationBackgroundHandler);
        return;
    }
    if (isSulmOrLater()) beginBackgroundTask(std::move(handler));
}

void QVOperation::beginBackgroundTask(std::function<void()> expiration) {
    auto application = UIApplication::sharedApplication();
    // The new task begins before the old one ends, leaving no gap between them.
    const UIBackgroundTaskIdentifier identifier = application->beginBackgroundTaskWithExpirationHandler(std::move(expiration));
    UIBackgroundTaskIdentifier previous;
    {
        std::lock_guard lock(mutex_);
        previous = std::exchange(backgroundTaskID_, identifier);
    }
    // A task replaced is ended, so that it cannot hold the application in the background for nothing.
    if (previous != 0) application->endBackgroundTask(previous);
}

void QVOperation::endHeldBackgroundTask() {
    UIBackgroundTaskIdentifier identifier;
    {
        std::lock_guard lock(mutex_);
        // Swapping in 0 under the lock lets just one of two racing callers, such as expiry and
        // finish, end the task.
        identifier = std::exchange(backgroundTaskID_, 0);
    }
    if (identifier != 0) UIApplication::sharedApplication()->endBackgroundTask(identifier);
}

UIBackgroundTaskIdentifier QVOperation::backgroundTaskID() const {
    std::lock_guard lock(mutex_);
    return backgroundTaskID_;
}
