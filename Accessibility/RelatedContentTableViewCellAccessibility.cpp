// A row of related content speaks as its related view.
#include "Accessibility/QVAccessibilityHelpers.h"
#include "Accessibility/QVAccessibilitySafeCategory.h"
#include "UIKit/UIView.h"

QVAX_SAFE_CATEGORY(RelatedContentTableViewCellAccessibility, "RelatedContentTableViewCell") {
    category.method<&UIView::accessibilityLabel>("accessibilityLabel", [](const UIView& cell) {
        const UIAccessibilityProtocol* related = UIAccessibilityOf(qvaxValueForKey(&cell, "related").asObject().get());
        return related ? related->accessibilityLabel() : std::string();
    });
}
