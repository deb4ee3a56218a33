#pragma once

#include <cstdint>

#include "Foundation/Value.h"

class NSObject;

// Values attached to any object under a key address, released when the object is destroyed.
enum objc_AssociationPolicy : uintptr_t {
    // Not retained: an object value is held weakly and reads as null once it is gone.
    OBJC_ASSOCIATION_ASSIGN = 0,
    OBJC_ASSOCIATION_RETAIN_NONATOMIC = 1,
    OBJC_ASSOCIATION_COPY_NONATOMIC = 3,
    OBJC_ASSOCIATION_RETAIN = 01401,
    OBJC_ASSOCIATION_COPY = 01403,
};

// Sets (or, with a null value, removes) the value of `key` on `object`. Thread-safe; a replaced
// value is released outside the table's lock.
void objc_setAssociatedObject(const NSObject* object, const void* key, Value value,
                              objc_AssociationPolicy policy = OBJC_ASSOCIATION_RETAIN_NONATOMIC);
// The value of `key` on `object`, or null.
Value objc_getAssociatedObject(const NSObject* object, const void* key);
// Removes every value attached to `object`.
void objc_removeAssociatedObjects(const NSObject* object);
