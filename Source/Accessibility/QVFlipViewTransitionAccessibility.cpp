// QVFlipViewTransition: the flipped card is modal for the reader, and the escape gesture flips it
// closed.
#include "Accessibility/QVAccessibilityHelpers.h"
#include "Accessibility/QVAccessibilitySafeCategory.h"
#include "UIKit/UIView.h"

QVAX_SAFE_CATEGORY(QVFlipViewTransitionAccessibility, "QVFlipViewTransition") {
    category.method<&UIView::accessibilityViewIsModal>("accessibilityViewIsModal", [](const UIView&) { return true; });
    category.method<&UIView::accessibilityPerformEscape>("accessibilityPerformEscape", [](UIView& card) {
        qvaxValueForKey(&card, "flipClosed");  // reading the key flips the card closed
        UIAccessibilityPostNotification(UIAccessibilityScreenChangedNotification);
        return true;
    });
}
