// QVRadialProgressButton: a download's progress, spoken as a percentage that updates as it goes.
#include "Accessibility/QVAccessibilityHelpers.h"
#include "Accessibility/QVAccessibilitySafeCategory.h"
#include "UIKit/UIControl.h"

// Label, hint and value replace the button's own answers, while the traits add to them. A missing
// localized string is spoken as empty text.
QVAX_SAFE_CATEGORY(QVRadialProgressButtonAccessibility, "QVRadialProgressButton") {
    const ObjCClass* holder = category.holder();
    category.method<&UIView::accessibilityLabel>("accessibilityLabel",
                                                 [](const UIView&) { return QVAXLocString("download.progress.label").value_or(""); });
    category.method<&UIView::accessibilityHint>("accessibilityHint", [](const UIView& button) {
        const auto* control = dynamic_cast<const UIControl*>(&button);
        // Selected picks the resume hint. A view that is not a UIControl counts as not selected
        // and gets the other one.
        return QVAXLocString(control && control->isSelected() ? "tap.to.resume.hint" : "tap.to.resume.pause").value_or("");
    });
    category.method<&UIView::accessibilityValue>("accessibilityValue", [](const UIView& button) {
        // A button outside any view hierarchy reports no value, and so does one whose progress
        // field cannot be found.
        if (!button.superview()) return std::string();
        const float* progress = qvaxIvarForKey<float>(&button, "_progress");
        return progress ? QVAXFormatPercentage(*progress, 0) : std::string();
    });
    category.method<&UIView::accessibilityTraits>("accessibilityTraits", [holder](const UIView& button) {
        // Adding the flag to the original traits keeps those the button already had; this trait
        // tells the reader to poll the value rather than wait for notifications.
        return objc::callSuper<&UIView::accessibilityTraits>(holder, "accessibilityTraits", button) |
               UIAccessibilityTraitUpdatesFrequently;
    });
}
