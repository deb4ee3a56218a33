// A date of the phone's release calendar heads the movies released that day.
#include "Accessibility/QVAccessibilityHelpers.h"
#include "Accessibility/QVAccessibilitySafeCategory.h"
#include "PJAccessibilitySupport.h"
#include "UIKit/UIView.h"

// Turns the whole header into one element that takes its spoken text from the object under its
// "label" key. The traits method answers with the header trait alone and does not ask super, so a
// trait set elsewhere on the view is not reported.
QVAX_SAFE_CATEGORY(CalendarHeaderViewAccessibility, "CalendarHeaderView") {
    category.method<&UIView::isAccessibilityElement>("isAccessibilityElement", [](const UIView&) { return true; });
    category.method<&UIView::accessibilityLabel>("accessibilityLabel",
                                                 [](const UIView& header) { return PJAXAccessibilityLabelForKey(&header, "label"); });
    category.method<&UIView::accessibilityTraits>("accessibilityTraits", [](const UIView&) { return UIAccessibilityTraitHeader; });
}
