// Related content (a soundtrack, a book): one element with its title and kind, its "View" button
// read after it; inside a table cell the cell speaks for it.
#include "Accessibility/QVAccessibilityHelpers.h"
#include "Accessibility/QVAccessibilitySafeCategory.h"
#include "PJAccessibilitySupport.h"
#include "UIKit/UITableViewCell.h"

namespace {

bool pjaxInsideTableCell(const UIView& view) { return qvaxAncestorIsKindOf(&view, OBJC_CLASS(UITableViewCell)) != nullptr; }

}  // namespace

QVAX_SAFE_CATEGORY(RelatedContentViewAccessibility, "RelatedContentView") {
    category.method<&UIView::isAccessibilityElement>("isAccessibilityElement", [](const UIView& view) { return !pjaxInsideTableCell(view); });
    category.method<&UIView::accessibilityLabel>("accessibilityLabel", [](const UIView& view) {
        return QVAXStringForVariables({PJAXAccessibilityLabelForKey(&view, "title"), PJAXAccessibilityLabelForKey(&view, "contentType")});
    });
    category.method<&UIView::_accessibilitySupplementaryFooterViews>("_accessibilitySupplementaryFooterViews", [](const UIView& view) {
        std::vector<std::shared_ptr<NSObject>> footers;
        if (pjaxInsideTableCell(view)) return footers;
        if (auto button = qvaxValueForKey(&view, "viewButton").asObject()) footers.push_back(std::move(button));
        return footers;
    });
}
