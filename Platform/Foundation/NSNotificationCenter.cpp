/*
 * Keeps the registrations in a list that is not changed once it is published. add and remove build
 * a new list under the mutex and swap it in; postNotification and hasObserversForName_object copy
 * the shared pointer under the mutex and walk the list without it. The removed flag of a
 * registration ties both sides together: through it a removal also reaches lists that a post has
 * already taken and blocks that already wait in a queue.
 */
#include "Foundation/NSNotificationCenter.h"

#include <atomic>

#include "Foundation/NSOperationQueue.h"

// Shared by the lists and by queued operations, so it can outlive its place in the current list.
// The other fields are filled in before add publishes it and only read afterwards; removed changes
// later, while other threads read it, and so is atomic.
struct NSNotificationCenter::Registration {
    const void* observer;
    std::string name;
    const NSObject* object;
    Callback callback;
    std::shared_ptr<NSOperationQueue> queue;
    std::atomic<bool> removed{false};
};

namespace {
// The token of a block observer: only its address matters.
class ObserverToken : public NSObject {};
}  // namespace

std::shared_ptr<NSNotificationCenter> NSNotificationCenter::defaultCenter() {
    // The heap-allocated pointer is never deleted, so destructors of other statics can still reach
    // the centre at exit.
    static const auto* center = new std::shared_ptr<NSNotificationCenter>(std::make_shared<NSNotificationCenter>());
    return *center;
}

void NSNotificationCenter::add(std::shared_ptr<Registration> registration) {
    std::lock_guard lock(mutex_);
    // A post may be walking the current list without the lock, so the new entry goes into a copy.
    auto list = std::make_shared<List>(*registrations_);
    list->push_back(std::move(registration));
    registrations_ = std::move(list);
}

void NSNotificationCenter::remove(const std::function<bool(const Registration&)>& matches) {
    // Declared before the guard and so destroyed after it. If the last reference to a captured
    // object went away under the lock, a destructor that calls removeObserver would lock the same
    // mutex again on the same thread.
    std::shared_ptr<const List> previous;  // released outside the lock: callbacks may own objects
    std::lock_guard lock(mutex_);
    auto list = std::make_shared<List>();
    list->reserve(registrations_->size());
    bool changed = false;
    for (const auto& registration : *registrations_) {
        if (matches(*registration)) {
            registration->removed = true;
            changed = true;
        } else {
            list->push_back(registration);
        }
    }
    if (!changed) return;
    previous = std::move(registrations_);
    registrations_ = std::move(list);
}

void NSNotificationCenter::addObserver_selector_name_object(const void* observer, Callback callback,
                                                            const std::string& name, const NSObject* object) {
    if (!observer || !callback) return;
    auto registration = std::make_shared<Registration>();
    registration->observer = observer;
    registration->name = name;
    registration->object = object;
    registration->callback = std::move(callback);
    add(std::move(registration));
}

std::shared_ptr<NSObject> NSNotificationCenter::addObserverForName_object_queue_usingBlock(
    const std::string& name, const NSObject* object, std::shared_ptr<NSOperationQueue> queue, Callback block) {
    auto token = std::make_shared<ObserverToken>();
    // Without a block the token is registered nowhere, and removing it later matches nothing.
    if (!block) return token;
    auto registration = std::make_shared<Registration>();
    // The registration keeps the token's address, not the token. A caller that drops the token
    // loses the key for removal while the block stays registered.
    registration->observer = token.get();
    registration->name = name;
    registration->object = object;
    registration->callback = std::move(block);
    registration->queue = std::move(queue);
    add(std::move(registration));
    return token;
}

void NSNotificationCenter::removeObserver(const void* observer) {
    if (!observer) return;
    remove([&](const Registration& registration) { return registration.observer == observer; });
}

void NSNotificationCenter::removeObserver_name_object(const void* observer, const std::string& name,
                                                      const NSObject* object) {
    if (!observer) return;
    remove([&](const Registration& registration) {
        // The filters compare with what was registered: removing name "A" leaves the same
        // observer's any-name registration in place, although that one also receives "A".
        return registration.observer == observer && (name.empty() || registration.name == name) &&
               (!object || registration.object == object);
    });
}

void NSNotificationCenter::postNotification(const NSNotification& notification) {
    std::shared_ptr<const List> list;
    {
        std::lock_guard lock(mutex_);
        list = registrations_;
    }
    const NSObject* sender = notification.object().get();
    for (const auto& registration : *list) {
        // Read anew for each entry, since a callback run earlier in this loop may have removed a
        // later one.
        if (registration->removed) continue;
        if (!registration->name.empty() && registration->name != notification.name()) continue;
        // Senders are compared by address. A post without a sender reaches only registrations that
        // name none.
        if (registration->object && registration->object != sender) continue;
        const auto& queue = registration->queue;
        if (!queue || queue == NSOperationQueue::currentQueue()) {
            registration->callback(notification);
        } else {
            // Keeps the registration alive until the operation ran; a removal meanwhile still stops it.
            queue->addOperationWithBlock([registration, notification] {
                if (!registration->removed) registration->callback(notification);
            });
        }
    }
}

bool NSNotificationCenter::hasObserversForName_object(const std::string& name, const NSObject* object) {
    std::shared_ptr<const List> list;
    {
        std::lock_guard lock(mutex_);
        list = registrations_;
    }
    // Applies the same three tests as postNotification; the two must stay in step, or a sender
    // could skip a notification that someone is waiting for.
    for (const auto& registration : *list) {
        if (registration->removed) continue;
        if (!registration->name.empty() && registration->name != name) continue;
        if (registration->object && registration->object != object) continue;
        return true;
    }
    return false;
}

void NSNotificationCenter::postNotificationName_object(const std::string& name, std::shared_ptr<NSObject> object) {
    postNotification(NSNotification(name, std::move(object)));
}

void NSNotificationCenter::postNotificationName_object_userInfo(const std::string& name,
                                                                std::shared_ptr<NSObject> object, Value userInfo) {
    postNotification(NSNotification(name, std::move(object), std::move(userInfo)));
}
