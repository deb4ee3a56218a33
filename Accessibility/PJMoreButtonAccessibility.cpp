// The "more" button of the movie page's sections.
#include "Accessibility/QVAccessibilitySafeCategory.h"
#include "PJAccessibilitySupport.h"
#include "UIKit/UIView.h"

QVAX_SAFE_CATEGORY(PJMoreButtonAccessibility, "PJMoreButton") {
    // There is no fallback to the button's own label: when the table lacks this entry, the label
    // is empty.
    category.method<&UIView::accessibilityLabel>("accessibilityLabel", [](const UIView&) { return PJAXPlainLocString("more.button"); });
    category.method<&UIView::_accessibilityAvoidsMockViewContainers>("_accessibilityAvoidsMockViewContainers",
                                                                     [](const UIView&) { return true; });
}
