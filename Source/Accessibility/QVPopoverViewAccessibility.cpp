// QVPopoverView: modal for the reader; the escape gesture asks every popup controller to close.
#include "Accessibility/QVAccessibilityHelpers.h"
#include "Accessibility/QVAccessibilitySafeCategory.h"
#include "Foundation/NSNotificationCenter.h"
#include "UIKit/UIView.h"

QVAX_SAFE_CATEGORY(QVPopoverViewAccessibility, "QVPopoverView") {
    category.method<&UIView::accessibilityViewIsModal>("accessibilityViewIsModal", [](const UIView&) { return true; });
    // The popup is not closed here: a notification goes out with no sender attached, and the popup
    // controllers that observe it do the closing. True marks the gesture as handled, whether or
    // not one was listening.
    category.method<&UIView::accessibilityPerformEscape>("accessibilityPerformEscape", [](UIView&) {
        NSNotificationCenter::defaultCenter()->postNotificationName_object(QVAXDismissPopupNotification, nullptr);
        return true;
    });
    // Goes through the view's own method, so both escape entry points behave alike.
    category.method<&UIView::_accessibilityEscape>("_accessibilityEscape", [](UIView& view) { return view.accessibilityPerformEscape(); });
}
