#pragma once

#include "Foundation/NSOperation.h"

// A block operation that reports itself as concurrent (it manages its own thread of execution).
class PJAsyncBlockOperation : public NSBlockOperation {
public:
    bool isAsynchronous() const override { return true; }
    // The older name of the same question.
    bool isConcurrent() const { return isAsynchronous(); }
};
