/*
 * Paints the view from its image, or draws nothing when none is set.
 */
#include "Views/QVImageView.h"

#include "ObjC/ObjCClass.h"

OBJC_REGISTER_CLASS(QVImageView, UIView);

void QVImageView::drawRect(CGRect rect) {
    if (image_) image_->drawInRect(rect);
}
