/*
 * Draws evenly spaced rules across a transparent view that ignores touches, stroking them all as
 * one path on each redraw.
 */
#include "Annotations/AENoteLinesView.h"

#include "ObjC/ObjCClass.h"
#include "UIKit/UIGraphics.h"

OBJC_REGISTER_CLASS(AENoteLinesView, UIView);

AENoteLinesView::AENoteLinesView(CGRect frame) : UIView(frame), lineColor_(UIColor::lightGrayColor()) {
    setOpaque(false);
    // Makes a change of bounds run drawRect again instead of stretching the lines already drawn.
    setContentMode(UIViewContentModeRedraw);
    setUserInteractionEnabled(false);
    setBackgroundColor(UIColor::clearColor());
}

void AENoteLinesView::drawRect(CGRect) {
    const CGContextRef c = UIGraphicsGetCurrentContext();
    // A height of zero or less would never end the loop; such a view draws nothing.
    if (!c || !lineColor_ || !(lineHeight_ > 0)) return;
    const CGRect b = bounds();
    const CGFloat shift = useHalfPixelAdjustment_ ? 0.5 : 0;
    CGContextSetStrokeColorWithColor(c, lineColor_->CGColor());
    CGContextSetLineWidth(c, 1);
    CGContextBeginPath(c);
    // With a height of 60 and a spacing of 29, lines fall at 0.5, 29.5 and 58.5 when the shift is
    // on.
    for (CGFloat y = 0; y < b.size.height; y += lineHeight_) {
        CGContextMoveToPoint(c, 0, y + shift);
        CGContextAddLineToPoint(c, b.size.width, y + shift);
    }
    CGContextStrokePath(c);
}
