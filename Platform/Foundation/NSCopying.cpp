/*
 * Copies objects through their own copyWithZone and passes other values through.
 */
#include "Foundation/NSCopying.h"

#include "Foundation/NSObject.h"

Value NSCopyValue(const Value& value) {
    if (auto copying = value.asObject<NSCopying>()) return Value(copying->copyWithZone());
    return value;
}
