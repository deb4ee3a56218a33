// A picture in the movie page's gallery strip.
#include "Accessibility/QVAccessibilitySafeCategory.h"
#include "PJAXSwooshCellFocus.h"
#include "PJAccessibilitySupport.h"
#include "UIKit/UIView.h"

QVAX_SAFE_CATEGORY(ImageSwooshCellAccessibility, "ImageSwooshCell") {
    category.method<&UIView::isAccessibilityElement>("isAccessibilityElement", [](const UIView&) { return true; });
    category.method<&UIView::accessibilityTraits>("accessibilityTraits", [](const UIView&) { return UIAccessibilityTraitImage; });
    category.method<&UIView::accessibilityLabel>("accessibilityLabel", [](const UIView&) { return PJAXPlainLocString("movie.gallery"); });
    category.method<&UIView::accessibilityElementDidBecomeFocused>("accessibilityElementDidBecomeFocused",
                                                                   [](UIView&) { PJAXForceLayoutUpdate(); });
}
