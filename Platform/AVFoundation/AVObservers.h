#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Dispatch/Dispatch.h"
#include "Foundation/Value.h"

// Observer callbacks in place of key-value observing for the player objects: an owner registers for
// some keys and hears (key, old value) on the object's delivery queue, in the order of the changes.
// A registration removed before its queued call runs is not called.
class AVObservers {
public:
    using Callback = std::function<void(const std::string& key, const Value& oldValue)>;

    void add(const void* owner, std::vector<std::string> keys, Callback callback);
    // Removes the owner's registrations (nothing when it has none).
    void remove(const void* owner);
    bool has(const void* owner) const;
    // Queues a call to every registration for `key` on `queue` (inline when queue is null).
    void notify(const std::string& key, const Value& oldValue, const dispatch_queue_t& queue) const;

private:
    struct Registration {
        const void* owner;
        std::vector<std::string> keys;
        Callback callback;
        std::shared_ptr<std::atomic<bool>> live = std::make_shared<std::atomic<bool>>(true);
    };
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<Registration>> registrations_;
};
