#pragma once

#include <functional>

#include "Foundation/NSObject.h"

// Counts objects made in a long loop and, every maxCount of them, calls back so the caller can
// flush its own work (save a context, hand over a batch) before the loop goes on.
//
// Objects here go when their last owner lets go, so there is no platform pool to drain: the pool
// of the platform is the point between two batches, and what remains to do there is the callback.
// Belongs to the thread that made it.
class QVAutoreleasePool : public NSObject {
public:
    using Action = std::function<void(void* context)>;

    QVAutoreleasePool() = default;
    // Calls back once more when objects were counted since the last batch.
    ~QVAutoreleasePool() override;

    // The callback made before each batch ends, with the context pointer as its argument. The action
    // holds what it needs itself; nothing is retained for it.
    void setAction_context(Action action, void* context);

    // Counts one object; at maxCount the batch ends (callback, count back to 0).
    void increaseCount();

    int count() const { return count_; }
    int maxCount() const { return maxCount_; }
    void setMaxCount(int maxCount) { maxCount_ = maxCount; }

private:
    void resetPool();

    int count_ = 0;
    int maxCount_ = 50;
    Action action_;
    void* context_ = nullptr;
};
