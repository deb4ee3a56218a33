#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Foundation/Value.h"

class ObjCClass;
namespace objc::detail {
struct ObjectAccess;
}

// Options of key-value observing: which values the change dictionary carries and when it is sent.
using NSKeyValueObservingOptions = unsigned;
inline constexpr NSKeyValueObservingOptions NSKeyValueObservingOptionNew = 0x01;
inline constexpr NSKeyValueObservingOptions NSKeyValueObservingOptionOld = 0x02;
// One notification at once, when the observer is added.
inline constexpr NSKeyValueObservingOptions NSKeyValueObservingOptionInitial = 0x04;
// A notification before each change as well as after it.
inline constexpr NSKeyValueObservingOptions NSKeyValueObservingOptionPrior = 0x08;

// Keys and values of the change dictionary.
inline constexpr char NSKeyValueChangeKindKey[] = "kind";
inline constexpr char NSKeyValueChangeNewKey[] = "new";
inline constexpr char NSKeyValueChangeOldKey[] = "old";
inline constexpr char NSKeyValueChangeNotificationIsPriorKey[] = "notificationIsPrior";
inline constexpr int64_t NSKeyValueChangeSetting = 1;

// Root of every class that the code here treats as an object: shared ownership, identity, equality,
// hashing, a description for logs, and the dynamic side of the platform's objects: the class by name
// (see ObjC/ObjCClass.h), key-value coding and observing of registered properties, and clean-up of
// associated objects (ObjC/AssociatedObjects.h).
class NSObject : public std::enable_shared_from_this<NSObject> {
public:
    NSObject() = default;
    NSObject(const NSObject&) = delete;
    NSObject& operator=(const NSObject&) = delete;
    virtual ~NSObject();

    // Identity by default; subclasses compare what makes two of them the same.
    virtual bool isEqual(const Value& other) const;
    virtual size_t hash() const;
    virtual std::string description() const;

    // --- Class ---
    // The registered class of this object: its own, or its nearest registered ancestor's.
    virtual const ObjCClass* objcClass() const;
    const std::string& className() const;
    const ObjCClass* superclass() const;
    bool isKindOfClass(const ObjCClass* cls) const;
    bool isKindOfClass(std::string_view className) const;
    bool isMemberOfClass(const ObjCClass* cls) const;
    bool isMemberOfClass(std::string_view className) const;

    // --- Key-value coding ---
    // The registered property's value; for any other key valueForUndefinedKey, which raises
    // NSUndefinedKeyException ("NSUnknownKeyException").
    virtual Value valueForKey(std::string_view key) const;
    // Sets a registered property with a setter (observers are told); any other key goes to
    // setValue_forUndefinedKey, which raises.
    virtual void setValue_forKey(const Value& value, std::string_view key);
    // A dotted path: each key is read from the previous value, which may be an object, a dictionary
    // (its entry) or an array (the array of each element's value); null stays null.
    virtual Value valueForKeyPath(std::string_view keyPath) const;
    virtual void setValue_forKeyPath(const Value& value, std::string_view keyPath);
    virtual Value valueForUndefinedKey(std::string_view key) const;
    virtual void setValue_forUndefinedKey(const Value& value, std::string_view key);
    // The same reads without raising: an empty optional for an unknown key.
    std::optional<Value> valueForKeyIfPresent(std::string_view key) const;
    std::optional<Value> valueForKeyPathIfPresent(std::string_view keyPath) const;

    // --- Key-value observing ---
    // `observer` is told of changes of the key (a single key; no dotted paths) through its
    // observeValueForKeyPath_ofObject_change_context. It is held weakly when it is owned by a
    // shared_ptr; either way its registrations end when it is destroyed.
    void addObserver_forKeyPath_options_context(NSObject* observer, std::string keyPath,
                                                NSKeyValueObservingOptions options, void* context) const;
    // Removes the latest matching registration; raises NSRangeException when there is none.
    void removeObserver_forKeyPath(NSObject* observer, std::string_view keyPath) const;
    void removeObserver_forKeyPath_context(NSObject* observer, std::string_view keyPath, void* context) const;
    // `change` is a dictionary: "kind" (NSKeyValueChangeSetting), "new", "old", "notificationIsPrior"
    // as the options asked.
    virtual void observeValueForKeyPath_ofObject_change_context(const std::string& keyPath, NSObject* object,
                                                                const Value& change, void* context);
    // Setters of observable properties bracket the change with these (or hold an
    // objc::KeyValueChange for the scope of the change). Nested pairs for one key notify once.
    void willChangeValueForKey(std::string_view key) const;
    void didChangeValueForKey(std::string_view key) const;

private:
    friend struct objc::detail::ObjectAccess;
    // Which runtime tables hold entries for this object (see ObjC/ObjCClassAccess.h).
    mutable std::atomic<uint8_t> runtimeFlags_{0};
};

namespace objc {

// Tells observers of `key` about a change made in its scope: will on construction, did on
// destruction. In a setter: `objc::KeyValueChange change(*this, "isOnline"); isOnline_ = v;`
class KeyValueChange {
public:
    KeyValueChange(const NSObject& object, std::string_view key) : object_(object), key_(key) {
        object_.willChangeValueForKey(key_);
    }
    ~KeyValueChange() { object_.didChangeValueForKey(key_); }
    KeyValueChange(const KeyValueChange&) = delete;
    KeyValueChange& operator=(const KeyValueChange&) = delete;

private:
    const NSObject& object_;
    std::string key_;
};

}  // namespace objc
