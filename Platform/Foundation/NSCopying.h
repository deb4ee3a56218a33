#pragma once

#include <memory>

#include "Foundation/Value.h"

class NSObject;

// Adopted by objects that make independent copies of themselves (the platform's copy). Objects that
// do not adopt it are immutable here, and a copy of one is the object itself, as on the platform.
class NSCopying {
public:
    virtual ~NSCopying() = default;
    virtual std::shared_ptr<NSObject> copyWithZone() const = 0;
};

// A copy of an untyped value for a property that copies what it is given: an object adopting
// NSCopying is copied; arrays, dictionaries and data are values already (copied before a write when
// shared); anything else is answered as it is.
Value NSCopyValue(const Value& value);
