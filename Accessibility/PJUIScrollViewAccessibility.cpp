// UIScrollView: the theater and thumbnail strips keep their elements together in reading order.
#include "Accessibility/QVAccessibilityHelpers.h"
#include "Accessibility/QVAccessibilitySafeCategory.h"
#include "UIKit/UIScrollView.h"

QVAX_SAFE_CATEGORY(PJUIScrollViewAccessibility, "UIScrollView") {
    category.method<&UIView::_accessibilityServesAsContainingParentForOrdering>(
        "_accessibilityServesAsContainingParentForOrdering", [holder = category.holder()](const UIView& view) {
            // The tag is compared whole, not by prefix as for buttons. Answering true makes the
            // strip the parent under which its elements are ordered, so they do not mix with
            // neighbouring content; untagged scroll views keep the inherited answer.
            const std::string identification = qvaxIdentification(&view);
            if (identification == "TheaterScroll" || identification == "ThumbScroll") return true;
            return objc::callSuper<&UIView::_accessibilityServesAsContainingParentForOrdering>(
                holder, "_accessibilityServesAsContainingParentForOrdering", view);
        });
}
