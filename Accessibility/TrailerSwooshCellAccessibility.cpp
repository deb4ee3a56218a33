// A trailer in a strip: its title, release date and runtime as one element, a button (a tap plays it).
#include "Accessibility/QVAccessibilityHelpers.h"
#include "Accessibility/QVAccessibilitySafeCategory.h"
#include "PJAXSwooshCellFocus.h"
#include "PJAccessibilitySupport.h"
#include "UIKit/UIView.h"

// Joins the texts of the cell's labels into one spoken element, so that a reader need not step
// through title, date and runtime one by one. The label is put together at each query from what
// the labels hold then.
QVAX_SAFE_CATEGORY(TrailerSwooshCellAccessibility, "TrailerSwooshCell") {
    category.method<&UIView::isAccessibilityElement>("isAccessibilityElement", [](const UIView&) { return true; });
    category.method<&UIView::accessibilityTraits>("accessibilityTraits", [](const UIView&) { return UIAccessibilityTraitButton; });
    category.method<&UIView::accessibilityLabel>("accessibilityLabel", [](const UIView& cell) {
        // The runtime does not go in as its label shows it: the clock text is first turned into a
        // description.
        return QVAXStringForVariables({PJAXAccessibilityLabelForKey(&cell, "titleLabel"), PJAXAccessibilityLabelForKey(&cell, "releaseDateLabel"),
                                       PJAXClockDurationDescription(PJAXAccessibilityLabelForKey(&cell, "runtimeLabel"))});
    });
    // Focus landing on the cell forces a layout update.
    category.method<&UIView::accessibilityElementDidBecomeFocused>("accessibilityElementDidBecomeFocused",
                                                                   [](UIView&) { PJAXForceLayoutUpdate(); });
}
