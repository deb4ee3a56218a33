// QVGridViewCell: a book is one element, marked selected while selected in edit mode, and the
// reader's focus scrolls its grid so the whole book shows with a margin.
#include "Accessibility/QVAccessibilityHelpers.h"
#include "Accessibility/QVAccessibilitySafeCategory.h"
#include "Bookshelf/QVGridViewCell.h"
#include "UIKit/UIScrollView.h"

namespace {

constexpr CGFloat kQVAXScrollMargin = 10;

}  // namespace

QVAX_SAFE_CATEGORY(QVGridViewCellAccessibility, "QVGridViewCell") {
    const ObjCClass* holder = category.holder();
    category.method<&UIView::isAccessibilityElement>("isAccessibilityElement", [](const UIView&) { return true; });
    category.method<&UIView::accessibilityTraits>("accessibilityTraits", [holder](const UIView& cell) {
        UIAccessibilityTraits traits = objc::callSuper<&UIView::accessibilityTraits>(holder, "accessibilityTraits", cell);
        if (qvaxBoolForKey(&cell, "isSelected")) traits |= UIAccessibilityTraitSelected;
        return traits;
    });
    category.method<&UIView::accessibilityScrollToVisible>("accessibilityScrollToVisible", [](UIView& cell) {
        auto* grid = dynamic_cast<UIScrollView*>(cell.superview());
        if (!grid) return false;
        const CGRect f = cell.frame(), b = grid->bounds();
        const UIEdgeInsets in = grid->contentInset();
        const CGPoint o = grid->contentOffset();
        CGFloat x = o.x, y;
        if (CGRectGetMaxX(f) >= CGRectGetMaxX(b) - in.right) x = in.right + CGRectGetMaxX(f) - b.size.width + kQVAXScrollMargin;
        else if (CGRectGetMinX(f) < CGRectGetMinX(b) + in.left) x = CGRectGetMinX(f) - kQVAXScrollMargin - in.left;
        if (CGRectGetMaxY(f) >= CGRectGetMaxY(b) - in.bottom) {
            y = in.bottom + CGRectGetMaxY(f) - b.size.height + kQVAXScrollMargin;
        } else if (CGRectGetMinY(f) < CGRectGetMinY(b) + in.top) {
            y = CGRectGetMinY(f) - kQVAXScrollMargin - in.top;
        } else {
            // Already in view: settle it near the top, the first row against the margin.
            const CGFloat m = f.origin.y < f.size.height ? kQVAXScrollMargin : f.size.height * 0.5;
            y = CGRectGetMinY(f) - m - in.top;
        }
        grid->setContentOffset(CGPointMake(x, y));
        UIAccessibilityPostNotification(UIAccessibilityLayoutChangedNotification, Value(std::string(kQVAXForceUpdateToken)));
        return true;
    });
}
