#pragma once

#include <string>
#include <vector>

#include "Foundation/NSObject.h"
#include "Foundation/NSString.h"
#include "Foundation/Value.h"

// Orders objects by the value of a key path, ascending or descending (a value). Values compare as
// numbers, text (by code points), dates; null sorts before everything; values of different kinds
// keep their order.
struct NSSortDescriptor {
    std::string key;
    bool ascending = true;

    static NSSortDescriptor sortDescriptorWithKey_ascending(std::string key, bool ascending) { return {std::move(key), ascending}; }
    NSComparisonResult compareObject_toObject(const NSObject& a, const NSObject& b) const;
    static NSComparisonResult compareValues(const Value& a, const Value& b);
    // The first descriptor that tells the objects apart decides.
    static NSComparisonResult compareObjects(const std::vector<NSSortDescriptor>& descriptors, const NSObject& a, const NSObject& b);

    bool operator==(const NSSortDescriptor&) const = default;
};
