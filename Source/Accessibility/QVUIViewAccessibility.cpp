// UIView: the escape gesture inside a note window closes every annotation popover; the dimmed view
// behind a note editor is a labelled region that closes the note when activated.
#include "Accessibility/QVAccessibilityHelpers.h"
#include "Accessibility/QVAccessibilitySafeCategory.h"
#include "Accessibility/UIView+QVAccessibilityExtensions.h"
#include "Annotations/AEAnnotationPopoverViewController.h"
#include "Foundation/NSNotificationCenter.h"

namespace {

bool isDismissRegion(const UIView& view) { return qvaxIdentification(&view) == "AENoteWindowDismissRegion"; }

}  // namespace

QVAX_SAFE_CATEGORY(QVUIViewAccessibility, "UIView") {
    const ObjCClass* holder = category.holder();
    category.method<&UIView::accessibilityPerformEscape>("accessibilityPerformEscape", [holder](UIView& view) {
        const std::string id = qvaxIdentification(&view);
        if (id == "AENoteWindow" || id == "AENoteWindowDismissRegion") {
            NSNotificationCenter::defaultCenter()->postNotificationName_object(AEAnnotationPopoverShouldHideNotification, nullptr);
            return true;
        }
        if (objc::callSuper<&UIView::accessibilityPerformEscape>(holder, "accessibilityPerformEscape", view)) return true;
        // A view inside a popover closes the popover when nothing nearer did.
        if (AEAnnotationPopoverViewController* popover = qvaxParentAnnotationPopoverViewController(&view)) {
            popover->hide();
            UIAccessibilityPostNotification(UIAccessibilityLayoutChangedNotification);
            return true;
        }
        return false;
    });
    category.method<&UIView::_accessibilityEscape>("_accessibilityEscape", [](UIView& view) { return view.accessibilityPerformEscape(); });
    category.method<&UIView::accessibilityActivate>("accessibilityActivate", [holder](UIView& view) {
        if (isDismissRegion(view)) return view.accessibilityPerformEscape();
        return objc::callSuper<&UIView::accessibilityActivate>(holder, "accessibilityActivate", view);
    });
    category.method<&UIView::accessibilityTraits>("accessibilityTraits", [holder](const UIView& view) {
        if (isDismissRegion(view)) return QVAccessibilityTraitTouchContainer;
        return objc::callSuper<&UIView::accessibilityTraits>(holder, "accessibilityTraits", view);
    });
    category.method<&UIView::accessibilityLabel>("accessibilityLabel", [holder](const UIView& view) {
        if (isDismissRegion(view)) return QVAXLocString("note.textarea.dismiss.region").value_or("");
        return objc::callSuper<&UIView::accessibilityLabel>(holder, "accessibilityLabel", view);
    });
    category.method<&UIView::accessibilityHint>("accessibilityHint", [holder](const UIView& view) {
        if (isDismissRegion(view)) return QVAXLocString("note.textarea.dismiss.region.hint").value_or("");
        return objc::callSuper<&UIView::accessibilityHint>(holder, "accessibilityHint", view);
    });
}
