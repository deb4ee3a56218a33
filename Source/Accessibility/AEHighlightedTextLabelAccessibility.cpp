// AEHighlightedTextLabel: speaks the annotation's selected text; inside a table cell the cell speaks.
#include "Accessibility/QVAccessibilityHelpers.h"
#include "Accessibility/QVAccessibilitySafeCategory.h"
#include "Annotations/AEHighlightedTextLabel.h"
#include "ObjC/ObjCClass.h"

QVAX_SAFE_CATEGORY(AEHighlightedTextLabelAccessibility, "AEHighlightedTextLabel") {
    category.method<&UIView::accessibilityLabel>("accessibilityLabel", [](const UIView& view) {
        auto* label = dynamic_cast<const AEHighlightedTextLabel*>(&view);
        // A label of another class, a missing annotation and an annotation without selected text
        // all give an empty string.
        return label && label->annotation() ? label->annotation()->annotationSelectedText().value_or("") : std::string();
    });
    category.method<&UIView::isAccessibilityElement>("isAccessibilityElement", [](const UIView& view) {
        // Tested before the label itself, so within a table cell even a label with text is not a
        // separate element.
        if (qvaxAncestorIsKindOf(&view, NSClassFromString("UITableViewCell"))) return false;
        auto* label = dynamic_cast<const AEHighlightedTextLabel*>(&view);
        return label && !label->isEmpty();
    });
}
