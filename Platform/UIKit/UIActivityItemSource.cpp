/*
 * Lets an item be computed per activity kind: the request publishes the kind, runs item() through
 * the operation or directly, then returns the result, with the mutex guarding both.
 */
#include "UIKit/UIActivityItemSource.h"

UIActivityType UIActivityItemProvider::activityType() const {
    std::lock_guard lock(mutex_);
    return type_;
}

void UIActivityItemProvider::main() {
    // item() runs without the lock, because it may call activityType(), which takes the same
    // mutex.
    Value produced = item();
    std::lock_guard lock(mutex_);
    produced_ = std::move(produced);
}

Value UIActivityItemProvider::activityViewControllerPlaceholderItem(UIActivityViewController&) { return placeholder_; }

Value UIActivityItemProvider::activityViewController_itemForActivityType(UIActivityViewController&,
                                                                         const UIActivityType& type) {
    {
        std::lock_guard lock(mutex_);
        type_ = type;
        produced_ = Value();
    }
    // An operation runs once: a provider asked again works its item out directly.
    if (!isFinished() && !isExecuting()) start();
    else main();
    std::lock_guard lock(mutex_);
    type_ = UIActivityType();
    return produced_;
}
