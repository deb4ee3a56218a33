// UITextView: the synopsis is read as plain text, without the text view's traits.
#include "Accessibility/QVAccessibilityHelpers.h"
#include "Accessibility/QVAccessibilitySafeCategory.h"
#include "UIKit/UITextView.h"

QVAX_SAFE_CATEGORY(PJUITextViewAccessibility, "UITextView") {
    category.method<&UIView::accessibilityTraits>("accessibilityTraits", [holder = category.holder()](const UIView& view) {
        if (qvaxIdentification(&view) == "synopisText") return UIAccessibilityTraitNone;
        return objc::callSuper<&UIView::accessibilityTraits>(holder, "accessibilityTraits", view);
    });
}
