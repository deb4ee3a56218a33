// A movie of the featured slideshow: a button, with a hint that swipes show the others (the
// slideshow takes a one-finger swipe; a screen reader's own scroll gesture moves it too).
#include "Accessibility/QVAccessibilitySafeCategory.h"
#include "PJAccessibilitySupport.h"
#include "UIKit/UIView.h"

QVAX_SAFE_CATEGORY(FeaturedItemViewAccessibility, "FeaturedItemView") {
    category.method<&UIView::isAccessibilityElement>("isAccessibilityElement", [](const UIView&) { return true; });
    category.method<&UIView::accessibilityTraits>("accessibilityTraits", [](const UIView&) { return UIAccessibilityTraitButton; });
    category.method<&UIView::accessibilityHint>("accessibilityHint",
                                                [](const UIView&) { return PJAXPlainLocString("featured.item.carousel.hint"); });
}
