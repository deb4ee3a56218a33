/*
 * Wraps plain values as objects and unwraps them again, passing null and real objects through
 * unwrapped.
 */
#include "Foundation/ValueObject.h"

std::shared_ptr<NSObject> ValueObject::objectForValue(const Value& value) {
    if (value.isNull()) return nullptr;
    if (value.isObject()) return value.asObject();
    return std::make_shared<ValueObject>(value);
}

Value ValueObject::valueForObject(const std::shared_ptr<NSObject>& object) {
    if (!object) return Value();
    if (auto held = std::dynamic_pointer_cast<ValueObject>(object)) return held->value_;
    return Value(object);
}

bool ValueObject::isEqual(const Value& other) const {
    // Identity is tested first, which spares comparing the held value with itself; an object of
    // another kind is unequal.
    if (auto object = other.asObject<ValueObject>()) return object.get() == this || object->value_ == value_;
    if (other.isObject()) return false;
    return other == value_;
}
