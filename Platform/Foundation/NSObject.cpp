#include "Foundation/NSObject.h"

#include <cstdint>
#include <cstdio>

bool NSObject::isEqual(const Value& other) const { return other.asObject().get() == this; }

size_t NSObject::hash() const { return reinterpret_cast<uintptr_t>(this); }

std::string NSObject::description() const {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "<%p>", static_cast<const void*>(this));
    return buffer;
}
