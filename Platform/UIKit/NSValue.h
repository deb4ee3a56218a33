#pragma once

#include <memory>

#include "CoreGraphics/CGGeometry.h"
#include "Foundation/NSObject.h"
#include "Foundation/Value.h"

// A geometry value carried where the interface passes objects (a notification's user info, a
// key-value change): a rectangle or a point.
class NSValue : public NSObject {
public:
    explicit NSValue(CGRect rect) : rect_(rect) {}
    explicit NSValue(CGPoint point) : rect_{point, {}}, isPoint_(true) {}
    static std::shared_ptr<NSValue> valueWithCGRect(CGRect rect) { return std::make_shared<NSValue>(rect); }
    static std::shared_ptr<NSValue> valueWithCGPoint(CGPoint point) { return std::make_shared<NSValue>(point); }
    CGRect CGRectValue() const { return rect_; }
    CGPoint CGPointValue() const { return rect_.origin; }
    // The rectangle a Value holds as an NSValue; the zero rectangle for anything else (or nothing).
    static CGRect CGRectValueOf(const Value& value);
    // The point a Value holds as an NSValue; the zero point for anything else (or nothing).
    static CGPoint CGPointValueOf(const Value& value);

    bool isEqual(const Value& other) const override;
    size_t hash() const override;
    std::string description() const override;

private:
    CGRect rect_;
    bool isPoint_ = false;
};
