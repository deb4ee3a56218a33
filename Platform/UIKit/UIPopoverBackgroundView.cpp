/*
 * Registers the popover chrome's base class as a UIView subclass.
 */
#include "UIKit/UIPopoverBackgroundView.h"

#include "ObjC/ObjCClass.h"

OBJC_REGISTER_CLASS(UIPopoverBackgroundView, UIView);
