#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "Foundation/Value.h"

// Root of every class that the code here treats as an object: shared ownership, identity,
// equality, hashing and a description for logs.
class NSObject : public std::enable_shared_from_this<NSObject> {
public:
    NSObject() = default;
    NSObject(const NSObject&) = delete;
    NSObject& operator=(const NSObject&) = delete;
    virtual ~NSObject() = default;

    // Identity by default; subclasses compare what makes two of them the same.
    virtual bool isEqual(const Value& other) const;
    virtual size_t hash() const;
    virtual std::string description() const;
};
