// UILabel: the movie chooser's drop-down label and the critics' score label speak as buttons whose
// value is what they show.
#include "Accessibility/QVAccessibilityHelpers.h"
#include "Accessibility/QVAccessibilitySafeCategory.h"
#include "PJAccessibilitySupport.h"
#include "UIKit/UILabel.h"

namespace {

// The table key of a tagged label, or nullptr for any other label.
const char* pjaxLabelKey(const UIView& label) {
    const std::string identification = qvaxIdentification(&label);
    if (identification == "DropDownLabel") return "movie.chooser";
    if (identification == "RottenTomatoeLabel") return "rotten.tomatoe.label";
    return nullptr;
}

}  // namespace

QVAX_SAFE_CATEGORY(PJUILabelAccessibility, "UILabel") {
    const ObjCClass* holder = category.holder();
    category.method<&UIView::accessibilityLabel>("accessibilityLabel", [holder](const UIView& label) {
        if (const char* key = pjaxLabelKey(label)) return PJAXPlainLocString(key);
        return objc::callSuper<&UIView::accessibilityLabel>(holder, "accessibilityLabel", label);
    });
    category.method<&UIView::accessibilityValue>("accessibilityValue", [holder](const UIView& label) {
        if (pjaxLabelKey(label)) return objc::callSuper<&UIView::accessibilityLabel>(holder, "accessibilityLabel", label);
        return objc::callSuper<&UIView::accessibilityValue>(holder, "accessibilityValue", label);
    });
    category.method<&UIView::accessibilityTraits>("accessibilityTraits", [holder](const UIView& label) {
        if (pjaxLabelKey(label)) return UIAccessibilityTraitButton;
        return objc::callSuper<&UIView::accessibilityTraits>(holder, "accessibilityTraits", label);
    });
}
