#pragma once

#include <memory>

#include "CoreGraphics/CGGeometry.h"
#include "Foundation/NSObject.h"
#include "Foundation/Value.h"

// A geometry value carried where the interface passes objects (a notification's user info).
class NSValue : public NSObject {
public:
    explicit NSValue(CGRect rect) : rect_(rect) {}
    static std::shared_ptr<NSValue> valueWithCGRect(CGRect rect) { return std::make_shared<NSValue>(rect); }
    CGRect CGRectValue() const { return rect_; }
    // The rectangle a Value holds as an NSValue; the zero rectangle for anything else (or nothing).
    static CGRect CGRectValueOf(const Value& value);

    bool isEqual(const Value& other) const override;
    size_t hash() const override;
    std::string description() const override;

private:
    CGRect rect_;
};
