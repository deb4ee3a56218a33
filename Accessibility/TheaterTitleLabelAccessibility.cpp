// A theater's name heads what follows it (the theater's showtimes, its movies, its row in a list):
// one header element speaking the name, and that the theater is a favourite while its star shows.
#include "Accessibility/QVAccessibilityHelpers.h"
#include "Accessibility/QVAccessibilitySafeCategory.h"
#include "PJAccessibilitySupport.h"
#include "UIKit/UIView.h"

QVAX_SAFE_CATEGORY(TheaterTitleLabelAccessibility, "TheaterTitleLabel") {
    category.method<&UIView::isAccessibilityElement>("isAccessibilityElement", [](const UIView&) { return true; });
    category.method<&UIView::accessibilityLabel>("accessibilityLabel", [](const UIView& title) {
        const auto star = qvaxValueForKey(&title, "favoriteIcon").asObject<UIView>();
        const bool favorite = star && !star->isHidden();
        return QVAXStringForVariables(
            {PJAXAccessibilityLabelForKey(&title, "label"), favorite ? PJAXPlainLocString("favorite.theater") : ""});
    });
    category.method<&UIView::accessibilityTraits>("accessibilityTraits", [](const UIView&) { return UIAccessibilityTraitHeader; });
}
