#pragma once

#include <utility>

#include "System/FileCalls.h"

// While it lives, FileCalls asks `hook` whether to fail each call a store makes on its files (see
// FileCalls::FailureHook); the hook is removed when it goes.
class FailingFileCalls {
public:
    explicit FailingFileCalls(FileCalls::FailureHook hook) { FileCalls::setFailureHookForTesting(std::move(hook)); }
    ~FailingFileCalls() { FileCalls::setFailureHookForTesting({}); }
    FailingFileCalls(const FailingFileCalls&) = delete;
    FailingFileCalls& operator=(const FailingFileCalls&) = delete;
};
