/*
 * Shifts the text rectangle computed by UILabel according to the alignment, and draws through that
 * same rectangle so measuring and drawing agree.
 */
#include "PJLabelVerticalAlign.h"

#include <algorithm>

#include "ObjC/ObjCClass.h"

OBJC_REGISTER_CLASS(PJLabelVerticalAlign, UILabel);

void PJLabelVerticalAlign::setVerticalAlignment(int64_t alignment) {
    verticalAlignment_ = alignment;
    setNeedsDisplay();
}

CGRect PJLabelVerticalAlign::textRectForBounds_limitedToNumberOfLines(CGRect bounds, int lines) const {
    CGRect text = UILabel::textRectForBounds_limitedToNumberOfLines(bounds, lines);
    // The offsets below add to this origin, so it must not start above 0.
    text.origin.y = std::max<CGFloat>(text.origin.y, 0);
    switch (verticalAlignment_) {
        case Top: return text;
        // In bounds 100 high, text 40 high at y 0 moves to 30 here and to 60 for Bottom.
        case Middle: text.origin.y += (bounds.size.height - text.size.height) / 2; return text;
        case Bottom: text.origin.y += bounds.size.height - text.size.height; return text;
        default: return bounds;
    }
}

void PJLabelVerticalAlign::drawTextInRect(CGRect rect) {
    UILabel::drawTextInRect(textRectForBounds_limitedToNumberOfLines(rect, numberOfLines()));
}
