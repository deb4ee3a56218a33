// A picture of the full-screen gallery.
#include "Accessibility/QVAccessibilitySafeCategory.h"
#include "UIKit/UIView.h"

// Makes the cell a single element announced as an image; neither override consults the answer the
// class gave before.
QVAX_SAFE_CATEGORY(PJGalleryCellAccessibility, "PJGalleryCell") {
    category.method<&UIView::isAccessibilityElement>("isAccessibilityElement", [](const UIView&) { return true; });
    category.method<&UIView::accessibilityTraits>("accessibilityTraits", [](const UIView&) { return UIAccessibilityTraitImage; });
}
