/*
 * Registers the view class; the constructor supplies its gradient layer.
 */
#include "Views/QVGradientView.h"

#include "ObjC/ObjCClass.h"

OBJC_REGISTER_CLASS(QVGradientView, UIView);
