/*
 * Reads and writes properties by name. An NSObject asks its class for the property and falls back
 * to the undefined-key methods, which raise; the functions in namespace objc do the like for a
 * Value, according to its type. The two halves call each other along a key path: an object reads
 * the first key and passes the result on, and the untyped functions hand the path back when they
 * meet an object.
 */
#include "ObjC/KeyValueCoding.h"

#include <cstdio>

#include "Foundation/NSException.h"
#include "Foundation/NSObject.h"
#include "ObjC/ObjCClass.h"

namespace {

std::string describeReceiver(const NSObject& object) {
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(&object));
    return "<" + object.className() + " " + address + ">";
}

// The exception name matters as much as the text: isUnknownKey tests it, and the IfPresent
// functions rely on that to tell a missing key from other failures.
[[noreturn]] void raiseUnknownKey(const std::string& receiver, std::string_view selector, std::string_view key) {
    NSException::raise(NSUndefinedKeyException, "[" + receiver + " " + std::string(selector) +
                                                    "]: this class is not key value coding-compliant for the key " +
                                                    std::string(key) + ".",
                       Value::dictionary({{"NSUnknownUserInfoKey", std::string(key)}}));
}

// Splits "a.b.c" into "a" and "b.c".
std::pair<std::string_view, std::string_view> firstKey(std::string_view path) {
    size_t dot = path.find('.');
    // Callers take an empty rest as the end of the path, so "a." reads the same as "a".
    if (dot == std::string_view::npos) return {path, {}};
    return {path.substr(0, dot), path.substr(dot + 1)};
}

bool isUnknownKey(const NSException& e) { return e.name() == NSUndefinedKeyException; }

}  // namespace

// --- NSObject ---

Value NSObject::valueForKey(std::string_view key) const {
    if (const objc::Property* property = objcClass()->propertyNamed(key)) return property->getter(*this);
    return valueForUndefinedKey(key);
}

void NSObject::setValue_forKey(const Value& value, std::string_view key) {
    const objc::Property* property = objcClass()->propertyNamed(key);
    // A property without a setter is read-only and is treated like an unknown key.
    if (!property || !property->setter) return setValue_forUndefinedKey(value, key);
    // Lives from before the setter call until after it, so the write happens within its scope.
    objc::KeyValueChange change(*this, key);
    property->setter(*this, value);
}

Value NSObject::valueForKeyPath(std::string_view keyPath) const {
    auto [key, rest] = firstKey(keyPath);
    Value value = valueForKey(key);
    return rest.empty() ? value : objc::valueForKeyPath(value, rest);
}

void NSObject::setValue_forKeyPath(const Value& value, std::string_view keyPath) {
    // Splits at the last dot: "a.b.c" reads "a.b" and then sets "c" on the object found there.
    size_t dot = keyPath.rfind('.');
    if (dot == std::string_view::npos) return setValue_forKey(value, keyPath);
    Value target = valueForKeyPath(keyPath.substr(0, dot));
    std::string_view key = keyPath.substr(dot + 1);
    if (auto object = target.asObject()) return object->setValue_forKey(value, key);
    if (target.isNull()) return;  // setting through nil does nothing
    // Only objects can be written through a path; a dictionary, array or plain value ends up here.
    raiseUnknownKey(target.description(), "setValue:forKey:", key);
}

Value NSObject::valueForUndefinedKey(std::string_view key) const {
    raiseUnknownKey(describeReceiver(*this), "valueForUndefinedKey:", key);
}

void NSObject::setValue_forUndefinedKey(const Value&, std::string_view key) {
    raiseUnknownKey(describeReceiver(*this), "setValue:forUndefinedKey:", key);
}

// An unknown-key exception raised deeper inside a getter is caught too, so an empty result does
// not prove that this very key is missing.
std::optional<Value> NSObject::valueForKeyIfPresent(std::string_view key) const {
    try {
        return valueForKey(key);
    } catch (const NSException& e) {
        if (isUnknownKey(e)) return std::nullopt;
        throw;
    }
}

// A null met on the way is not an unknown key: if "a" is null, "a.b" gives a present optional that
// holds null.
std::optional<Value> NSObject::valueForKeyPathIfPresent(std::string_view keyPath) const {
    try {
        return valueForKeyPath(keyPath);
    } catch (const NSException& e) {
        if (isUnknownKey(e)) return std::nullopt;
        throw;
    }
}

// --- Untyped values ---

namespace objc {

Value valueForKey(const Value& target, std::string_view key) {
    switch (target.type()) {
        case Value::Type::Null: return Value();
        case Value::Type::Object: return target.asObject()->valueForKey(key);
        case Value::Type::Dictionary:
            // Tested before the entries, so it hides a dictionary entry of the same name.
            if (key == "@count") return Value(target.count());
            return target[key];
        case Value::Type::Array: {
            if (key == "@count") return Value(target.count());
            Value::Array values;
            values.reserve(target.count());
            // The result has one value for each element, with null for a null element. One element
            // that does not know the key makes the whole call raise.
            for (const Value& element : *target.asArray()) values.push_back(valueForKey(element, key));
            return Value(std::move(values));
        }
        default: raiseUnknownKey(target.description(), "valueForUndefinedKey:", key);
    }
}

Value valueForKeyPath(const Value& target, std::string_view keyPath) {
    auto [key, rest] = firstKey(keyPath);
    // Hands over the whole path, not just the first key, so the object's own valueForKeyPath
    // decides how to follow it.
    if (target.isObject()) return target.asObject()->valueForKeyPath(keyPath);
    // "@count" belongs to the array itself. On an array of items, "@count" gives one number, while
    // "tags.@count" gives an array with the count of each item's tags. A last key goes on to
    // valueForKey, which maps over the elements itself.
    if (target.isArray() && !rest.empty() && key != "@count") {
        // Each element follows the whole path, so nested objects answer with their own overrides.
        Value::Array values;
        values.reserve(target.count());
        for (const Value& element : *target.asArray()) values.push_back(valueForKeyPath(element, keyPath));
        return Value(std::move(values));
    }
    Value value = valueForKey(target, key);
    return rest.empty() ? value : valueForKeyPath(value, rest);
}

std::optional<Value> valueForKeyPathIfPresent(const Value& target, std::string_view keyPath) {
    try {
        return valueForKeyPath(target, keyPath);
    } catch (const NSException& e) {
        if (isUnknownKey(e)) return std::nullopt;
        throw;
    }
}

}  // namespace objc
