// A trailer in a strip: its title, release date and runtime as one element.
#include "Accessibility/QVAccessibilityHelpers.h"
#include "Accessibility/QVAccessibilitySafeCategory.h"
#include "PJAXSwooshCellFocus.h"
#include "UIKit/UIView.h"

namespace {

std::string pjaxTrailerLabelPart(const UIView& cell, std::string_view key) {
    const UIAccessibilityProtocol* ax = UIAccessibilityOf(qvaxValueForKey(&cell, key).asObject().get());
    return ax ? ax->accessibilityLabel() : std::string();
}

}  // namespace

QVAX_SAFE_CATEGORY(TrailerSwooshCellAccessibility, "TrailerSwooshCell") {
    category.method<&UIView::isAccessibilityElement>("isAccessibilityElement", [](const UIView&) { return true; });
    category.method<&UIView::accessibilityTraits>("accessibilityTraits", [](const UIView&) { return UIAccessibilityTraitNone; });
    category.method<&UIView::accessibilityLabel>("accessibilityLabel", [](const UIView& cell) {
        return QVAXStringForVariables({pjaxTrailerLabelPart(cell, "titleLabel"), pjaxTrailerLabelPart(cell, "releaseDateLabel"),
                                       pjaxTrailerLabelPart(cell, "runtimeLabel")});
    });
    category.method<&UIView::accessibilityElementDidBecomeFocused>("accessibilityElementDidBecomeFocused",
                                                                   [](UIView&) { PJAXForceLayoutUpdate(); });
}
