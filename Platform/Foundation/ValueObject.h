#pragma once

#include <memory>
#include <string>

#include "Foundation/NSObject.h"
#include "Foundation/Value.h"

// An untyped value (an array, a dictionary, a string...) carried where the interface passes objects,
// as a notification's object does: the platform passes its array and dictionary objects there.
// Equal to another ValueObject, or to a plain Value, holding an equal value.
class ValueObject : public NSObject {
public:
    explicit ValueObject(Value value) : value_(std::move(value)) {}

    const Value& value() const { return value_; }

    // The object to pass for a value: nullptr for null, the object itself for an object, otherwise a
    // ValueObject holding the value.
    static std::shared_ptr<NSObject> objectForValue(const Value& value);
    // The inverse: the held value of a ValueObject, the object as a Value otherwise (null for nullptr).
    static Value valueForObject(const std::shared_ptr<NSObject>& object);

    bool isEqual(const Value& other) const override;
    size_t hash() const override { return value_.hash(); }
    std::string description() const override { return value_.description(); }

private:
    const Value value_;
};
