#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Foundation/NSObject.h"

// Renumbers manually ordered objects. Each object holds an integer sort key under a key path (read
// and written by key-value coding as 64-bit numbers); the order is descending, so earlier objects
// have higher keys, spaced by the stride.
class QVSortKeyAdjustment : public NSObject {
public:
    QVSortKeyAdjustment(std::string sortKey, uint64_t stride) : sortKey_(std::move(sortKey)), stride_(stride) {}

    const std::string& sortKey() const { return sortKey_; }
    uint64_t stride() const { return stride_; }

    // Gives n objects, in order, the keys n*stride, (n-1)*stride, ..., stride.
    void resetKeyValueCodingObjects(const std::vector<std::shared_ptr<NSObject>>& objects) const;
    // Repairs the order where an object's key is not below its predecessor's, touching as few keys
    // as it can: a key halfway to a neighbour when there is room, a full renumbering when there is
    // none. True when any key changed; objects already strictly descending are left alone.
    bool resortKeyValueCodingObjects(const std::vector<std::shared_ptr<NSObject>>& objects) const;

private:
    int64_t key(const NSObject& object) const;
    void setKey(NSObject& object, int64_t value) const;

    std::string sortKey_;
    uint64_t stride_;
};
