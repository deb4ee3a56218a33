/*
 * Shifts the text by moving the drawing context, so UILabel still lays it out in the unshifted
 * rectangle.
 */
#include "Views/QVLabel.h"

#include "ObjC/ObjCClass.h"
#include "UIKit/UIGraphics.h"

OBJC_REGISTER_CLASS(QVLabel, UILabel);

void QVLabel::drawTextInRect(CGRect rect) {
    const CGContextRef context = UIGraphicsGetCurrentContext();
    CGContextSaveGState(context);
    CGContextTranslateCTM(context, offset_.horizontal, offset_.vertical);
    UILabel::drawTextInRect(rect);
    CGContextRestoreGState(context);
}

// With an offset of (3, 1), a fit of 40 by 20 becomes 46 by 22.
CGSize QVLabel::sizeThatFits(CGSize size) const {
    const CGSize fit = UILabel::sizeThatFits(size);
    return {fit.width + 2 * offset_.horizontal, fit.height + 2 * offset_.vertical};
}
