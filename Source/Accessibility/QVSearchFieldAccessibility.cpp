// QVSearchField: spoken as a search field.
#include "Accessibility/QVAccessibilitySafeCategory.h"
#include "UIKit/UIView.h"

QVAX_SAFE_CATEGORY(QVSearchFieldAccessibility, "QVSearchField") {
    const ObjCClass* holder = category.holder();
    category.method<&UIView::accessibilityTraits>("accessibilityTraits", [holder](const UIView& field) {
        // The search trait is added to whatever the original reports, so the field's other traits
        // are still spoken.
        return objc::callSuper<&UIView::accessibilityTraits>(holder, "accessibilityTraits", field) | UIAccessibilityTraitSearchField;
    });
}
