/*
 * Keeps a mutex-guarded list of callbacks by owner and delivers key changes to them, inline or
 * through a queue, with a live flag that silences calls still queued when their owner is removed.
 */
#include "AVFoundation/AVObservers.h"

#include <algorithm>
#include <atomic>

void AVObservers::add(const void* owner, std::vector<std::string> keys, Callback callback) {
    auto registration = std::make_shared<Registration>();
    registration->owner = owner;
    registration->keys = std::move(keys);
    registration->callback = std::move(callback);
    std::lock_guard lock(mutex_);
    registrations_.push_back(std::move(registration));
}

void AVObservers::remove(const void* owner) {
    std::lock_guard lock(mutex_);
    std::erase_if(registrations_, [&](const auto& r) {
        if (r->owner != owner) return false;
        *r->live = false;
        return true;
    });
}

bool AVObservers::has(const void* owner) const {
    std::lock_guard lock(mutex_);
    return std::any_of(registrations_.begin(), registrations_.end(), [&](const auto& r) { return r->owner == owner; });
}

void AVObservers::notify(const std::string& key, const Value& oldValue, const dispatch_queue_t& queue) const {
    std::vector<std::shared_ptr<Registration>> targets;
    {
        // Copying the matches lets the callbacks run without the lock, so one may add or remove
        // observers itself.
        std::lock_guard lock(mutex_);
        for (auto& r : registrations_)
            if (std::find(r->keys.begin(), r->keys.end(), key) != r->keys.end()) targets.push_back(r);
    }
    for (auto& r : targets) {
        // The captured pointer keeps the registration alive even if it leaves the list before the
        // call runs.
        auto call = [r, key, oldValue] {
            if (*r->live) r->callback(key, oldValue);
        };
        if (queue) dispatch_async(queue, call);
        else call();
    }
}
