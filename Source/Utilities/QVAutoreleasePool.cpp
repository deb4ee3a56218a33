/*
 * Runs the action and clears the count when a batch is full, or on destruction when a batch is
 * partly filled.
 */
#include "Utilities/QVAutoreleasePool.h"

#include "ObjC/ObjCClass.h"

OBJC_REGISTER_CLASS(QVAutoreleasePool, NSObject);

QVAutoreleasePool::~QVAutoreleasePool() { resetPool(); }

void QVAutoreleasePool::setAction_context(Action action, void* context) {
    action_ = std::move(action);
    context_ = context;
}

void QVAutoreleasePool::increaseCount() {
    ++count_;
    // Testing with >= also ends the batch when the limit was lowered below the current count.
    if (count_ >= maxCount_) resetPool();
}

void QVAutoreleasePool::resetPool() {
    if (count_ == 0) return;
    if (action_) action_(context_);
    count_ = 0;
}
