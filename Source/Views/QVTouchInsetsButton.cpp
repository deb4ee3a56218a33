/*
 * Tests touches against the inset bounds: insets of -10 add 10 points per side.
 */
#include "Views/QVTouchInsetsButton.h"

#include "ObjC/ObjCClass.h"

OBJC_REGISTER_CLASS(QVTouchInsetsButton, UIButton);

bool QVTouchInsetsButton::pointInside_withEvent(CGPoint point, UIEvent*) const {
    return CGRectContainsPoint(UIEdgeInsetsInsetRect(bounds(), touchInsets_), point);
}
