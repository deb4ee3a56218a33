#include "System/FileCalls.h"

#include <atomic>
#include <mutex>
#include <utility>

namespace {

std::mutex hookMutex;
std::atomic<bool> hookSet{false};
FileCalls::FailureHook& failureHook() {
    static auto* hook = new FileCalls::FailureHook();
    return *hook;
}

}  // namespace

void FileCalls::setFailureHookForTesting(FailureHook hook) {
    std::lock_guard lock(hookMutex);
    failureHook() = std::move(hook);
    hookSet.store(static_cast<bool>(failureHook()), std::memory_order_release);
}

int FileCalls::injectedFailure(FileCall call, const std::string& path) {
    if (!hookSet.load(std::memory_order_acquire)) return 0;
    std::lock_guard lock(hookMutex);
    const auto& hook = failureHook();
    return hook ? hook(call, path) : 0;
}
