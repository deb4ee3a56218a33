// A row of related content speaks as its related view: one element ("The Soundtrack, Album"), its
// "View" button read after it, rather than the title, the button and the kind in the order their
// lines happen to fall.
#include "Accessibility/QVAccessibilityHelpers.h"
#include "Accessibility/QVAccessibilitySafeCategory.h"
#include "UIKit/UIView.h"

namespace {

NSObject* pjaxRelatedOfRow(const UIView& cell) { return qvaxValueForKey(&cell, "related").asObject().get(); }

}  // namespace

QVAX_SAFE_CATEGORY(RelatedContentTableViewCellAccessibility, "RelatedContentTableViewCell") {
    category.method<&UIView::isAccessibilityElement>("isAccessibilityElement", [](const UIView& cell) {
        return pjaxRelatedOfRow(cell) != nullptr;
    });
    category.method<&UIView::accessibilityLabel>("accessibilityLabel", [](const UIView& cell) {
        const UIAccessibilityProtocol* related = UIAccessibilityOf(pjaxRelatedOfRow(cell));
        return related ? related->accessibilityLabel() : std::string();
    });
    category.method<&UIView::_accessibilitySupplementaryFooterViews>("_accessibilitySupplementaryFooterViews", [](const UIView& cell) {
        std::vector<std::shared_ptr<NSObject>> footers;
        if (NSObject* related = pjaxRelatedOfRow(cell))
            if (auto button = qvaxValueForKey(related, "viewButton").asObject()) footers.push_back(std::move(button));
        return footers;
    });
}
