#pragma once

#include <cstddef>
#include <memory>

#include "CoreLocation/CLLocation.h"
#include "Foundation/NSObject.h"

// A location that can serve as a cache key: two wrappers are equal when their locations are 0 metres
// apart.
class WrapCLLocation : public NSObject {
public:
    explicit WrapCLLocation(std::shared_ptr<CLLocation> location) : location_(std::move(location)) {}

    static std::shared_ptr<WrapCLLocation> wrap(std::shared_ptr<CLLocation> location);

    const std::shared_ptr<CLLocation>& location() const { return location_; }
    void setLocation(std::shared_ptr<CLLocation> location) { location_ = std::move(location); }

    bool isEqual(const Value& other) const override;
    bool isEqualToWrapper(const WrapCLLocation& other) const;
    // Latitude plus longitude truncated toward zero to an unsigned 32-bit number; 0 when negative (so
    // every place west of Greenwich in the United States shares one: equality still tells them apart).
    size_t hash() const override;

    // Hashing and equality for containers keyed by wrappers.
    struct Hash {
        size_t operator()(const std::shared_ptr<WrapCLLocation>& w) const { return w ? w->hash() : 0; }
    };
    struct Equal {
        bool operator()(const std::shared_ptr<WrapCLLocation>& a, const std::shared_ptr<WrapCLLocation>& b) const {
            return a && b ? a->isEqualToWrapper(*b) : a == b;
        }
    };

private:
    std::shared_ptr<CLLocation> location_;
};
