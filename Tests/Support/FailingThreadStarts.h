#pragma once

#include <utility>

#include "System/ThreadStart.h"

// While it lives, ThreadStart asks `hook` whether to refuse each thread start (see
// ThreadStart::FailureHook); the hook is removed when it goes.
class FailingThreadStarts {
public:
    explicit FailingThreadStarts(ThreadStart::FailureHook hook) { ThreadStart::setFailureHookForTesting(std::move(hook)); }
    ~FailingThreadStarts() { ThreadStart::setFailureHookForTesting({}); }
    FailingThreadStarts(const FailingThreadStarts&) = delete;
    FailingThreadStarts& operator=(const FailingThreadStarts&) = delete;
};
