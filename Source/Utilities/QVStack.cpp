/*
 * Keeps the values in a vector whose back is the top, so pushing and popping leave the deeper
 * values in place.
 */
#include "Utilities/QVStack.h"

#include "Foundation/NSException.h"
#include "ObjC/ObjCClass.h"

OBJC_REGISTER_CLASS(QVStack, NSObject);

void QVStack::push(Value object) {
    NSParameterAssert(!object.isNull());
    array_.push_back(std::move(object));
}

void QVStack::pushObjects(std::initializer_list<Value> objects) {
    for (const Value& object : objects) push(object);
}

Value QVStack::pop() {
    if (array_.empty()) return {};
    Value top = std::move(array_.back());
    array_.pop_back();
    return top;
}

Value QVStack::peek() const { return array_.empty() ? Value() : array_.back(); }

// With 3 values, n = 0 reads index 2 and n = 2 reads index 0; testing n first keeps the unsigned
// subtraction from wrapping.
Value QVStack::peekDown(size_t n) const { return n < array_.size() ? array_[array_.size() - 1 - n] : Value(); }
