/*
 * Compares shadows by value and formats them as text for the registered class.
 */
#include "UIKit/NSShadow.h"

#include "Foundation/NSString.h"
#include "ObjC/ObjCClass.h"

OBJC_REGISTER_CLASS(NSShadow, NSObject);

bool NSShadow::isEqual(const Value& other) const {
    auto shadow = other.asObject<NSShadow>();
    if (!shadow) return false;
    // Without a colour here, only a shadow that also has none matches; the null test keeps isEqual
    // from being called through a null pointer.
    const bool sameColor = (!color_ && !shadow->color_) || (color_ && color_->isEqual(Value(shadow->color_)));
    return shadow->offset_.width == offset_.width && shadow->offset_.height == offset_.height && shadow->blur_ == blur_ &&
           sameColor;
}

std::string NSShadow::description() const {
    return NSString::stringWithFormat("NSShadow {%g, %g} blur = %g", offset_.width, offset_.height, blur_);
}
