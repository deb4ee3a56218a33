/*
 * Keeps its one-at-a-time queue behind a heap pointer that is never deleted, so the queue outlives
 * static destruction; the answer is an empty array.
 */
#include "FavoriteCommand.h"

std::shared_ptr<NSOperationQueue> FavoriteCommand::sharedQueue() {
    static const auto* queue = new std::shared_ptr<NSOperationQueue>([] {
        auto made = std::make_shared<NSOperationQueue>();
        made->setName("FavoriteCommand");
        made->setMaxConcurrentOperationCount(1);
        return made;
    }());
    return *queue;
}

Value FavoriteCommand::runCommandAndReturnContent() { return Value(Value::Array()); }
