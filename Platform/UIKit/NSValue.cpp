/*
 * Boxes a rectangle or point as an object, with checked unboxing, equality, hashing and text.
 */
#include "UIKit/NSValue.h"

#include <functional>

#include "ObjC/ObjCClass.h"

OBJC_REGISTER_CLASS(NSValue, NSObject);

CGRect NSValue::CGRectValueOf(const Value& value) {
    // A boxed point also passes, giving a rectangle of zero size at that point.
    if (auto v = value.asObject<NSValue>()) return v->CGRectValue();
    return CGRectZero;
}

CGPoint NSValue::CGPointValueOf(const Value& value) {
    if (auto v = value.asObject<NSValue>()) return v->CGPointValue();
    return CGPointZero;
}

bool NSValue::isEqual(const Value& other) const {
    auto v = other.asObject<NSValue>();
    // A point never equals a rectangle, even one of zero size at the same origin.
    return v && v->isPoint_ == isPoint_ && CGRectEqualToRect(v->rect_, rect_);
}

size_t NSValue::hash() const {
    const std::hash<double> h;
    // The shifts make the order of the numbers count.
    return h(rect_.origin.x) ^ (h(rect_.origin.y) << 1) ^ (h(rect_.size.width) << 2) ^ (h(rect_.size.height) << 3);
}

std::string NSValue::description() const {
    return isPoint_ ? "NSPoint: " + NSStringFromCGPoint(rect_.origin) : "NSRect: " + NSStringFromCGRect(rect_);
}
