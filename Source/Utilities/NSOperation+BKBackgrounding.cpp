/*
 * Ties a background task of the application to an operation. Starting ends the task the operation
 * already has, asks for a new one and records its identifier in a process-wide registry; ending
 * takes the identifier out and gives it back to the application. The mutex covers the registry
 * only and is not held during calls to the application.
 */
#include "Utilities/NSOperation+BKBackgrounding.h"

#include <map>
#include <mutex>

#include "Foundation/NSOperation.h"
#include "UIKit/UIApplication.h"

namespace NSOperation_BKBackgrounding {

namespace {

// Keys compare by the operation's ownership, so an entry never answers for another operation that
// happens to reuse a freed address. Entries of operations that have gone are dropped on the way.
struct Registry {
    std::mutex mutex;
    std::map<std::weak_ptr<NSOperation>, UIBackgroundTaskIdentifier, std::owner_less<std::weak_ptr<NSOperation>>> tasks;

    void pruneLocked() {
        std::erase_if(tasks, [](const auto& entry) { return entry.first.expired(); });
    }
};

Registry& registry() {
    static auto* shared = new Registry();
    return *shared;
}

// Looks up and erases under one lock, so when expiry and a normal end meet, one gets the
// identifier and the other gets 0.
UIBackgroundTaskIdentifier takeTask(const std::shared_ptr<NSOperation>& operation) {
    auto& shared = registry();
    std::lock_guard lock(shared.mutex);
    auto found = shared.tasks.find(operation);
    if (found == shared.tasks.end()) return 0;
    const UIBackgroundTaskIdentifier identifier = found->second;
    shared.tasks.erase(found);
    return identifier;
}

}  // namespace

void startBackgroundTask(const std::shared_ptr<NSOperation>& operation) {
    auto application = UIApplication::sharedApplication();
    if (!operation || !application) return;
    endBackgroundTask(operation);
    // A strong capture would keep the operation alive for as long as the handler exists.
    std::weak_ptr<NSOperation> weakOperation = operation;
    const UIBackgroundTaskIdentifier identifier = application->beginBackgroundTaskWithExpirationHandler([weakOperation] {
        if (auto expiring = weakOperation.lock()) {
            expiring->cancel();
            endBackgroundTask(expiring);
        }
    });
    // 0 means no task was granted, so nothing is recorded and a later end does nothing.
    if (identifier == 0) return;
    auto& shared = registry();
    std::lock_guard lock(shared.mutex);
    shared.pruneLocked();
    shared.tasks[operation] = identifier;
}

void endBackgroundTask(const std::shared_ptr<NSOperation>& operation) {
    if (!operation) return;
    const UIBackgroundTaskIdentifier identifier = takeTask(operation);
    auto application = UIApplication::sharedApplication();
    if (identifier != 0 && application) application->endBackgroundTask(identifier);
}

UIBackgroundTaskIdentifier backgroundTaskIdentifier(const std::shared_ptr<NSOperation>& operation) {
    if (!operation) return 0;
    auto& shared = registry();
    std::lock_guard lock(shared.mutex);
    auto found = shared.tasks.find(operation);
    return found == shared.tasks.end() ? 0 : found->second;
}

}  // namespace NSOperation_BKBackgrounding
