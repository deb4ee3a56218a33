#pragma once

#include <string>

#include "Foundation/Value.h"

enum NSAttributeType : int64_t {
    NSUndefinedAttributeType = 0,
    NSInteger16AttributeType = 100,
    NSInteger32AttributeType = 200,
    NSInteger64AttributeType = 300,
    NSDecimalAttributeType = 400,
    NSDoubleAttributeType = 500,
    NSFloatAttributeType = 600,
    NSStringAttributeType = 700,
    NSBooleanAttributeType = 800,
    NSDateAttributeType = 900,
    NSBinaryDataAttributeType = 1000,
    NSTransformableAttributeType = 1800,
    NSObjectIDAttributeType = 2000,
};

// One attribute of an entity: its name, type and the value a new object starts with. Integers,
// booleans, reals, strings, dates and data are kept in columns of their own kind; a transformable
// attribute holds any property-list value (kept as a binary property list).
struct NSAttributeDescription {
    std::string name;
    NSAttributeType attributeType = NSUndefinedAttributeType;
    Value defaultValue;
    bool optional = true;

    static NSAttributeDescription attribute(std::string name, NSAttributeType type, Value defaultValue = {}) {
        return NSAttributeDescription{std::move(name), type, std::move(defaultValue), true};
    }
};
