// The delete badge of a favourite is not read: while editing, the movie's own element says "Delete"
// first and is activated where the badge is.
#include "Accessibility/QVAccessibilitySafeCategory.h"
#include "UIKit/UIView.h"

QVAX_SAFE_CATEGORY(DeleteViewAccessibility, "DeleteView") {
    category.method<&UIView::accessibilityElementsHidden>("accessibilityElementsHidden", [](const UIView&) { return true; });
}
