/*
 * Compares objects through the values at their key paths. compareObjects asks the descriptors in
 * turn, and each one reads its key from both objects, lets compareValues rank the two values and
 * flips the answer when descending.
 */
#include "Foundation/NSSortDescriptor.h"

namespace {
NSComparisonResult order(bool less, bool greater) {
    return less ? NSOrderedAscending : greater ? NSOrderedDescending : NSOrderedSame;
}
}  // namespace

NSComparisonResult NSSortDescriptor::compareValues(const Value& a, const Value& b) {
    // Two nulls make both flags false and so compare as the same.
    if (a.isNull() || b.isNull()) return order(a.isNull() && !b.isNull(), b.isNull() && !a.isNull());
    if (a.isNumber() && b.isNumber()) return order(a.doubleValue() < b.doubleValue(), a.doubleValue() > b.doubleValue());
    if (a.isString() && b.isString()) {
        const int c = a.stringValue().compare(b.stringValue());
        return order(c < 0, c > 0);
    }
    if (a.isDate() && b.isDate()) return order(*a.asDate() < *b.asDate(), *b.asDate() < *a.asDate());
    return NSOrderedSame;
}

NSComparisonResult NSSortDescriptor::compareObject_toObject(const NSObject& a, const NSObject& b) const {
    const NSComparisonResult result = compareValues(a.valueForKeyPath(key), b.valueForKeyPath(key));
    // Negating relies on ascending and descending being opposite numbers around zero. It also
    // moves nulls, first in ascending order, to the end.
    return ascending ? result : NSComparisonResult(-int(result));
}

NSComparisonResult NSSortDescriptor::compareObjects(const std::vector<NSSortDescriptor>& descriptors, const NSObject& a,
                                                    const NSObject& b) {
    for (const auto& d : descriptors)
        if (NSComparisonResult r = d.compareObject_toObject(a, b); r != NSOrderedSame) return r;
    return NSOrderedSame;
}
