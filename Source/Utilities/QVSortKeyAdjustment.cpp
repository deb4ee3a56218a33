/*
 * Maintains descending integer sort keys on a list of objects, reached through the key path
 * sortKey_. One method numbers the whole list afresh; the other walks neighbouring pairs, mends
 * keys that are out of order and falls back to the full numbering where a gap has no room.
 */
#include "Utilities/QVSortKeyAdjustment.h"

#include "Foundation/Value.h"
#include "ObjC/ObjCClass.h"

OBJC_REGISTER_CLASS(QVSortKeyAdjustment, NSObject);

int64_t QVSortKeyAdjustment::key(const NSObject& object) const { return object.valueForKeyPath(sortKey_).integerValue(); }

void QVSortKeyAdjustment::setKey(NSObject& object, int64_t value) const { object.setValue_forKeyPath(Value(value), sortKey_); }

void QVSortKeyAdjustment::resetKeyValueCodingObjects(const std::vector<std::shared_ptr<NSObject>>& objects) const {
    const auto stride = static_cast<int64_t>(stride_);
    // Three objects with a stride of 10 get 30, 20 and 10.
    auto next = static_cast<int64_t>(objects.size()) * stride;
    for (const auto& object : objects) {
        setKey(*object, next);
        next -= stride;
    }
}

bool QVSortKeyAdjustment::resortKeyValueCodingObjects(const std::vector<std::shared_ptr<NSObject>>& objects) const {
    const auto stride = static_cast<int64_t>(stride_);
    bool changed = false;
    for (size_t i = 1; i < objects.size(); ++i) {
        NSObject& cur = *objects[i];
        NSObject& prev = *objects[i - 1];
        // Keys are read afresh at every step, so earlier repairs count.
        const int64_t curKey = key(cur);
        const int64_t prevKey = key(prev);
        // Equal keys count as out of order.
        if (curKey < prevKey) continue;
        changed = true;
        if (i == 1) {
            // The first object has no upper bound: keys 10, 15 with a stride of 10 become 20, 15.
            setKey(prev, curKey + stride / 2);
            continue;
        }
        const int64_t prev2Key = key(*objects[i - 2]);
        const int64_t d = prev2Key - curKey;
        if (d >= 2) {
            // Only prev is misplaced: 30, 5, 20 has d = 10 and becomes 30, 25, 20.
            setKey(prev, curKey + d / 2);
        } else if (d >= 0) {
            // With d at 0 or 1 no whole number lies strictly between the two keys.
            resetKeyValueCodingObjects(objects);
            return true;
        } else if (i + 1 == objects.size()) {
            if (prevKey < 2) {
                resetKeyValueCodingObjects(objects);
                return true;
            }
            // Nothing follows the last object, so halving is enough: 30, 20, 40 becomes 30, 20,
            // 10.
            setKey(cur, prevKey / 2);
        } else {
            // The gap as a 32-bit magnitude.
            const auto narrow = static_cast<int32_t>(d);
            const int64_t m = narrow < 0 ? -static_cast<int64_t>(narrow) : narrow;
            // Both new keys must differ and stay above 0.
            if (m < 2 || prev2Key <= m) {
                resetKeyValueCodingObjects(objects);
                return true;
            }
            // For 30, 20, 40 with more objects after them, m is 10 and the keys become 30, 25, 20.
            setKey(prev, prev2Key - m / 2);
            setKey(cur, prev2Key - m);
        }
    }
    return changed;
}
