/*
 * Adjusts where a text field puts its parts and how it draws its placeholder. Text and editing
 * rectangles both start from the superclass's answer and pass through centredTextRect, so the text
 * does not shift when editing begins through any difference in the adjustment. The border has a
 * fixed height instead of following the bounds.
 */
#include "Views/QVSearchField.h"

#include <cmath>

#include "ObjC/ObjCClass.h"
#include "UIKit/NSParagraphStyle.h"
#include "UIKit/NSStringDrawing.h"

OBJC_REGISTER_CLASS(QVSearchField, UITextField);

QVSearchField::QVSearchField(CGRect frame) : UITextField(frame) { xTapped_ = false; }

bool QVSearchField::canBecomeFirstResponder() const {
    if (xTapped_) {
        // Asking is enough to use up the refusal, which is why the flag is mutable: any caller
        // that merely queries this method clears it, and the next call returns true.
        xTapped_ = false;
        return false;
    }
    return true;
}

CGRect QVSearchField::leftViewRectForBounds(CGRect bounds) const {
    return CGRectOffset(UITextField::leftViewRectForBounds(bounds), 10, 0);
}

CGRect QVSearchField::centredTextRect(CGRect r, CGRect bounds) const {
    r.origin.x += 5;
    r.size.width -= 8;
    NSAttributes attributes;
    if (font()) attributes.set(NSFontAttributeName, Value(font()));
    const CGFloat lineHeight = NSStringDrawing::boundingRectWithSize_options_attributes_context(
                                   " ", {CGFLOAT_MAX, CGFLOAT_MAX}, NSStringDrawingUsesLineFragmentOrigin, attributes, nullptr)
                                   .size.height;
    // Only the vertical place and height are replaced; the superclass's x and width are kept, with
    // the left edge 5 points in and the right edge 3. For bounds 44 high and a line of 17.9, y is
    // round(22 - 8.95) = 13 and the height 18.
    r.origin.y = std::round(CGRectGetMidY(bounds) - lineHeight / 2);
    // The text field centres its text in this rectangle: one line high keeps it on the middle.
    r.size.height = std::ceil(lineHeight);
    return r;
}

CGRect QVSearchField::textRectForBounds(CGRect bounds) const {
    return centredTextRect(UITextField::textRectForBounds(bounds), bounds);
}

CGRect QVSearchField::editingRectForBounds(CGRect bounds) const {
    return centredTextRect(UITextField::editingRectForBounds(bounds), bounds);
}

CGRect QVSearchField::borderRectForBounds(CGRect bounds) const {
    bounds.origin.y += 1;
    bounds.size.height = 30;
    return bounds;
}

void QVSearchField::drawPlaceholderInRect(CGRect rect) {
    if (!placeholderTextColor_) {
        UITextField::drawPlaceholderInRect(rect);
        return;
    }
    if (placeholder().empty()) return;
    // The default style is a shared object, so the alignment and truncation are set on a copy.
    auto style = NSParagraphStyle::defaultParagraphStyle()->mutableCopy();
    style->setAlignment(textAlignment());
    style->setLineBreakMode(NSLineBreakByTruncatingTail);
    NSAttributes attributes;
    if (font()) attributes.set(NSFontAttributeName, Value(font()));
    attributes.set(NSForegroundColorAttributeName, Value(placeholderTextColor_));
    attributes.set(NSParagraphStyleAttributeName, Value(style));
    NSStringDrawing::drawInRect_withAttributes(placeholder(), rect, attributes);
}

CGPoint QVSearchField::offsetForMiniBarState(bool) const { return {0, -1}; }
