#pragma once

#include <atomic>
#include <cerrno>
#include <memory>
#include <string>

#include "System/FileCalls.h"

// While it lives, the first `count` opens of the file at `path` (through FileCalls, as the platform's
// file reader and writers open) fail with `error` (EMFILE: no descriptor left, EIO: the disk failed), as
// on a busy or failing machine; every other call, and later opens, go through. failed() counts the
// opens it made fail.
class FailingOpens {
public:
    FailingOpens(std::string path, int error, int count = 1) : failed_(std::make_shared<std::atomic<int>>(0)) {
        FileCalls::setFailureHookForTesting([path = std::move(path), error, count, failed = failed_](FileCall call, const std::string& opened) {
            if (call != FileCall::Open || opened != path || failed->load() >= count) return 0;
            ++*failed;
            return error;
        });
    }
    ~FailingOpens() { FileCalls::setFailureHookForTesting({}); }
    FailingOpens(const FailingOpens&) = delete;
    FailingOpens& operator=(const FailingOpens&) = delete;

    int failed() const { return failed_->load(); }

private:
    std::shared_ptr<std::atomic<int>> failed_;
};
