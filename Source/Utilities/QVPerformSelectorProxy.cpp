/*
 * Schedules named messages on the current run loop and passes them to a target that may be gone by
 * then. The first call for a name stores its message in signatures_, and forwardInvocation looks
 * it up there when the delay is over. mutex_ guards the target and the table but is released
 * before a message runs, so a message may schedule another on the same proxy.
 */
#include "Utilities/QVPerformSelectorProxy.h"

#include "Foundation/NSRunLoop.h"
#include "ObjC/ObjCClass.h"

OBJC_REGISTER_CLASS(QVPerformSelectorProxy, NSObject);

std::shared_ptr<NSObject> QVPerformSelectorProxy::target() const {
    std::lock_guard lock(mutex_);
    return target_.lock();
}

bool QVPerformSelectorProxy::performSelector_withObject_afterDelay(const std::string& selector, const Value& object,
                                                                   NSTimeInterval delay, Message message) {
    {
        std::lock_guard lock(mutex_);
        // For a kept name the target is not checked, so scheduling succeeds even after it has
        // gone.
        if (!signatures_.contains(selector)) {
            if (!message || target_.expired()) return false;
            signatures_.emplace(selector, std::move(message));
        }
    }
    auto self = std::static_pointer_cast<QVPerformSelectorProxy>(shared_from_this());
    // The block owns the proxy until it runs or is cancelled; teardown() cancels by the same
    // `this`.
    NSRunLoop::currentRunLoop()->performAfterDelay(this, selector, delay, [self, selector, object] {
        self->forwardInvocation(selector, object);
    });
    return true;
}

void QVPerformSelectorProxy::teardown() {
    {
        std::lock_guard lock(mutex_);
        target_.reset();
    }
    NSRunLoop::currentRunLoop()->cancelPreviousPerformRequests(this);
}

bool QVPerformSelectorProxy::respondsToSelector(std::string_view selector) const {
    std::lock_guard lock(mutex_);
    return signatures_.contains(selector);
}

bool QVPerformSelectorProxy::forwardInvocation(const std::string& selector, const Value& object) {
    Message message;
    std::shared_ptr<NSObject> target;
    {
        std::lock_guard lock(mutex_);
        const auto it = signatures_.find(selector);
        if (it == signatures_.end()) return false;
        message = it->second;
        target = target_.lock();
    }
    if (target) message(*target, object);
    return true;
}
