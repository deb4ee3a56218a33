// Key-value observing: registrations live in one table keyed by the observed object's address, so
// objects nobody observes pay nothing but a flag test in their setters.

#include <cstdio>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "Foundation/NSException.h"
#include "Foundation/NSObject.h"
#include "ObjC/ObjCClassAccess.h"
#include "System/PerThread.h"

namespace {

using objc::detail::ObjectAccess;

// One observer of one key path. The table and any delivery under way share it, so a registration
// removed during a notification stays in memory until that delivery has let it go.
struct Registration {
    // Serves as the identity for removal and as the target of the call. It does not keep the
    // observer alive.
    NSObject* observer;
    std::weak_ptr<NSObject> weakObserver;
    // An expired weak pointer alone cannot tell an observer that has died from one that was never
    // shared. Observers not owned by a shared_ptr are called through the raw pointer, so they must
    // be unregistered before they are destroyed.
    bool ownedByShared;  // the observer was owned by a shared_ptr when it registered
    std::string keyPath;
    NSKeyValueObservingOptions options;
    void* context;
    // Cleared once the registration has left the table, so that deliveries which copied it earlier
    // skip it.
    std::atomic<bool> active{true};
};
using RegistrationPtr = std::shared_ptr<Registration>;

// Keyed by address without ownership, so an object's entry must go before its memory can be used
// for another object.
struct ObservationTable {
    std::mutex lock;
    std::unordered_map<const NSObject*, std::vector<RegistrationPtr>> byObject;
};

ObservationTable& observationTable() {
    // Never destroyed, so objects released during program exit can still unregister.
    static ObservationTable* instance = new ObservationTable;
    return *instance;
}

// The changes under way on this thread, so that did-change finds the old value will-change read,
// and nested pairs for the same key notify once.
struct PendingChange {
    const NSObject* object;
    std::string key;
    // Null when no observer asked for old values, since the getter is not run then.
    Value old;
    // Number of will-change calls for this object and key still waiting for their did-change.
    int depth;
};
// Being per thread, a will-change and its did-change must run on the same thread to find each
// other.
MB_PER_THREAD(thread_local std::vector<PendingChange> pending;)

PendingChange* findPending(const NSObject* object, std::string_view key) {
    for (auto it = pending.rbegin(); it != pending.rend(); ++it)
        if (it->object == object && it->key == key) return &*it;
    return nullptr;
}

// Returns copies of the pointers so that callers notify without holding the lock. An observer may
// then add or remove registrations from its callback; one added meanwhile is not in the copy.
std::vector<RegistrationPtr> registrationsFor(const NSObject* object, std::string_view key) {
    std::vector<RegistrationPtr> found;
    ObservationTable& t = observationTable();
    std::lock_guard lock(t.lock);
    auto it = t.byObject.find(object);
    if (it == t.byObject.end()) return found;
    for (const auto& r : it->second)
        if (r->keyPath == key) found.push_back(r);
    return found;
}

void deliver(const Registration& r, const NSObject* object, const Value& change) {
    if (!r.active.load(std::memory_order_acquire)) return;
    std::shared_ptr<NSObject> keepAlive;
    if (r.ownedByShared) {
        // Holds the observer for the whole call, even if its last other owner lets go of it
        // meanwhile.
        keepAlive = r.weakObserver.lock();
        if (!keepAlive) return;
    }
    r.observer->observeValueForKeyPath_ofObject_change_context(r.keyPath, const_cast<NSObject*>(object), change,
                                                               r.context);
}

Value currentValue(const NSObject* object, std::string_view key) {
    // A key the object does not know reads as null here; other exceptions still pass through.
    return object->valueForKeyIfPresent(key).value_or(Value());
}

// With matchContext false any context will do. Raises a range exception when nothing matches, so
// removals must balance registrations.
void removeRegistration(const NSObject* object, NSObject* observer, std::string_view keyPath, bool matchContext,
                        void* context) {
    RegistrationPtr removed;
    {
        ObservationTable& t = observationTable();
        std::lock_guard lock(t.lock);
        auto it = t.byObject.find(object);
        if (it != t.byObject.end()) {
            auto& list = it->second;
            // Searches from the newest, so of several equal registrations the latest is removed
            // and the others stay.
            for (auto r = list.rbegin(); r != list.rend(); ++r) {
                const Registration& reg = **r;
                if (reg.observer == observer && reg.keyPath == keyPath && (!matchContext || reg.context == context)) {
                    removed = *r;
                    // A reverse iterator's base is one past its element. For the last of three,
                    // r.base() is position 3 and std::next(r).base() is position 2, the element
                    // itself.
                    list.erase(std::next(r).base());
                    break;
                }
            }
            if (list.empty()) t.byObject.erase(it);
        }
    }
    // The lock is already released here, so building the message and raising happen outside it.
    if (!removed) {
        char text[128];
        std::snprintf(text, sizeof text, "Cannot remove an observer <%p> for the key path \"", static_cast<void*>(observer));
        NSException::raise(NSRangeException, text + std::string(keyPath) + "\" from <" + object->className() +
                                                 "> because it is not registered as an observer.");
    }
    // Stops deliveries that have not yet tested the flag; it does not wait for one already calling
    // the observer.
    removed->active.store(false, std::memory_order_release);
}

}  // namespace

void NSObject::addObserver_forKeyPath_options_context(NSObject* observer, std::string keyPath,
                                                      NSKeyValueObservingOptions options, void* context) const {
    if (!observer) return;
    auto registration = std::make_shared<Registration>();
    registration->observer = observer;
    registration->weakObserver = observer->weak_from_this();
    // weak_from_this is empty for an object no shared_ptr owns, and also inside the observer's
    // constructor, so registering there counts as not shared.
    registration->ownedByShared = !registration->weakObserver.expired();
    registration->keyPath = std::move(keyPath);
    registration->options = options;
    registration->context = context;
    {
        ObservationTable& t = observationTable();
        std::lock_guard lock(t.lock);
        // Duplicates are kept: an observer registered twice for a path is notified twice and needs
        // two removals.
        t.byObject[this].push_back(registration);
        // willChangeValueForKey and didChangeValueForKey test this flag before they touch the
        // table. Nothing here clears it, so it may outlast the last registration.
        ObjectAccess::set(*this, objc::detail::IsObserved);
        ObjectAccess::set(*observer, objc::detail::IsObserver);
    }
    // Runs after the lock is released, because both the getter and the observer may call back into
    // the table.
    if (options & NSKeyValueObservingOptionInitial) {
        Value change = Value::dictionary({{NSKeyValueChangeKindKey, NSKeyValueChangeSetting}});
        if (options & NSKeyValueObservingOptionNew)
            change.set(NSKeyValueChangeNewKey, currentValue(this, registration->keyPath));
        deliver(*registration, this, change);
    }
}

void NSObject::removeObserver_forKeyPath(NSObject* observer, std::string_view keyPath) const {
    removeRegistration(this, observer, keyPath, false, nullptr);
}

void NSObject::removeObserver_forKeyPath_context(NSObject* observer, std::string_view keyPath, void* context) const {
    removeRegistration(this, observer, keyPath, true, context);
}

// Does nothing by default, so an observer without an override ignores its notifications.
void NSObject::observeValueForKeyPath_ofObject_change_context(const std::string&, NSObject*, const Value&, void*) {}

void NSObject::willChangeValueForKey(std::string_view key) const {
    // Checked before the flag and the table, so a nested call is counted even if the observers
    // have been removed since the outer one.
    if (PendingChange* outer = findPending(this, key)) {
        ++outer->depth;
        return;
    }
    if (!ObjectAccess::has(*this, objc::detail::IsObserved)) return;
    auto registrations = registrationsFor(this, key);
    // Without observers no record is made. One that registers before the matching did-change is
    // still notified, but gets no old value.
    if (registrations.empty()) return;
    bool wantsOld = false;
    for (const auto& r : registrations) wantsOld |= (r->options & NSKeyValueObservingOptionOld) != 0;
    Value old = wantsOld ? currentValue(this, key) : Value();
    // Recorded before the prior notifications go out. If an observer changes the same key from
    // that callback, its calls count as nested and send nothing of their own.
    pending.push_back({this, std::string(key), old, 1});
    for (const auto& r : registrations) {
        if (!(r->options & NSKeyValueObservingOptionPrior)) continue;
        Value change = Value::dictionary(
            {{NSKeyValueChangeKindKey, NSKeyValueChangeSetting}, {NSKeyValueChangeNotificationIsPriorKey, true}});
        if (r->options & NSKeyValueObservingOptionOld) change.set(NSKeyValueChangeOldKey, old);
        deliver(*r, this, change);
    }
}

void NSObject::didChangeValueForKey(std::string_view key) const {
    std::optional<Value> old;
    if (PendingChange* change = findPending(this, key)) {
        // Only the outermost pair notifies. After two will-changes depth is 2; the first
        // did-change lowers it to 1 and returns, the second reaches 0 and goes on.
        if (--change->depth > 0) return;
        old = std::move(change->old);
        // Erases by index, as pairs for different keys need not close in the order they were
        // opened. It happens before delivery, so an observer that sets the key again starts a new
        // change with its own notification.
        pending.erase(pending.begin() + (change - pending.data()));
    }
    if (!ObjectAccess::has(*this, objc::detail::IsObserved)) return;
    // Looked up afresh, so observers added or removed since the will-change are taken into
    // account.
    auto registrations = registrationsFor(this, key);
    if (registrations.empty()) return;
    std::optional<Value> current;
    for (const auto& r : registrations) {
        Value change = Value::dictionary({{NSKeyValueChangeKindKey, NSKeyValueChangeSetting}});
        if (r->options & NSKeyValueObservingOptionNew) {
            // Read once, when the first observer wants it, and shared by the rest; an observer
            // that changes the value during delivery does not alter what later ones receive.
            if (!current) current = currentValue(this, key);
            change.set(NSKeyValueChangeNewKey, *current);
        }
        // old is empty when no will-change was recorded on this thread, and the key is then left
        // out of the change.
        if ((r->options & NSKeyValueObservingOptionOld) && old) change.set(NSKeyValueChangeOldKey, *old);
        deliver(*r, this, change);
    }
}

namespace objc::detail {

// Drops the registrations on this object, whoever observes it. The list is moved out so that it is
// freed after the lock is released.
void releaseObservationsOf(const NSObject* object) {
    std::vector<RegistrationPtr> released;
    {
        ObservationTable& t = observationTable();
        std::lock_guard lock(t.lock);
        auto it = t.byObject.find(object);
        if (it == t.byObject.end()) return;
        released = std::move(it->second);
        t.byObject.erase(it);
    }
    for (const auto& r : released) r->active.store(false, std::memory_order_release);
}

// Drops the registrations made by this observer. The table has no index by observer, so every
// observed object's list is scanned and the cost grows with all registrations.
void releaseObservationsBy(const NSObject* observer) {
    std::vector<RegistrationPtr> released;
    {
        ObservationTable& t = observationTable();
        std::lock_guard lock(t.lock);
        for (auto it = t.byObject.begin(); it != t.byObject.end();) {
            auto& list = it->second;
            std::erase_if(list, [&](const RegistrationPtr& r) {
                if (r->observer != observer) return false;
                released.push_back(r);
                return true;
            });
            // erase returns the next entry, so the iterator is advanced by hand only when the list
            // is kept.
            it = list.empty() ? t.byObject.erase(it) : std::next(it);
        }
    }
    // Reaches deliveries that copied these registrations before they left the table, so the
    // observer is not called for them later.
    for (const auto& r : released) r->active.store(false, std::memory_order_release);
}

}  // namespace objc::detail
