#pragma once

#include <cstddef>
#include <initializer_list>
#include <vector>

#include "Foundation/NSObject.h"
#include "Foundation/Value.h"

// A stack of values; the top is the last one pushed. Null is not a value to push.
class QVStack : public NSObject {
public:
    // Pushing null is a programming error (NSInternalInconsistencyException).
    void push(Value object);
    // Pushes each in order, so the last becomes the top.
    void pushObjects(std::initializer_list<Value> objects);
    // The top, removed; null when empty.
    Value pop();
    // The top; null when empty.
    Value peek() const;
    // The value n places below the top (0 is the top); null when n is at least the depth.
    Value peekDown(size_t n) const;
    void removeAll() { array_.clear(); }
    bool isEmpty() const { return array_.empty(); }
    size_t depth() const { return array_.size(); }

private:
    std::vector<Value> array_;
};
