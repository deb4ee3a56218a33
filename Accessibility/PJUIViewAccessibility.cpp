// UIView: grouping parents for reading order, the date container spoken as one element, and the
// trailer strip's cell that scrolls its views into view below the strip's header.
#include "Accessibility/QVAccessibilityHelpers.h"
#include "Accessibility/QVAccessibilitySafeCategory.h"
#include "UIKit/UICollectionView.h"
#include "UIKit/UILabel.h"
#include "UIKit/UIScrollView.h"
#include "UIKit/UIView.h"

namespace {

// How far below a view's own bounds the trailer cell scrolls, so the view clears the strip's header.
constexpr CGFloat kTrailerCellScrollOffset = 30;

bool pjaxServesAsOrderingParent(const UIView& view) {
    const std::string identification = qvaxIdentification(&view);
    if (identification == "ContainerView" || identification == "RelatedContent" || identification == "NewDetailsView")
        return true;
    const ObjCClass* map = NSClassFromString("MKMapView");
    return map && view.isKindOfClass(map);
}

// The ancestor tagged as the trailer strip's cell, looked for below the nearest collection view.
bool pjaxInsideTrailerBottomCell(const UIView& view) {
    for (const UIView* v = view.superview(); v && !dynamic_cast<const UICollectionView*>(v); v = v->superview())
        if (qvaxIdentification(v) == "MovieTrailerBottomCell") return true;
    return false;
}

}  // namespace

QVAX_SAFE_CATEGORY(PJUIViewAccessibility, "UIView") {
    const ObjCClass* holder = category.holder();
    category.method<&UIView::_accessibilityServesAsContainingParentForOrdering>(
        "_accessibilityServesAsContainingParentForOrdering", [holder](const UIView& view) {
            if (pjaxServesAsOrderingParent(view)) return true;
            return objc::callSuper<&UIView::_accessibilityServesAsContainingParentForOrdering>(
                holder, "_accessibilityServesAsContainingParentForOrdering", view);
        });
    category.method<&UIView::isAccessibilityElement>("isAccessibilityElement", [holder](const UIView& view) {
        if (qvaxIdentification(&view) == "DateContainer") return true;
        return objc::callSuper<&UIView::isAccessibilityElement>(holder, "isAccessibilityElement", view);
    });
    category.method<&UIView::accessibilityLabel>("accessibilityLabel", [holder](const UIView& view) {
        if (qvaxIdentification(&view) != "DateContainer")
            return objc::callSuper<&UIView::accessibilityLabel>(holder, "accessibilityLabel", view);
        std::string label;
        for (const auto& subview : view.subviews())
            if (dynamic_cast<const UILabel*>(subview.get()))
                label = QVAXStringForVariables({label, subview->accessibilityLabel()});
        return label;
    });
    category.method<&UIView::_accessibilityScrollToVisible>("_accessibilityScrollToVisible", [holder](UIView& view) {
        if (!pjaxInsideTrailerBottomCell(view))
            return objc::callSuper<&UIView::_accessibilityScrollToVisible>(holder, "_accessibilityScrollToVisible", view);
        auto* scroll = dynamic_cast<UIScrollView*>(qvaxAncestorIsKindOf(&view, OBJC_CLASS(UIScrollView)));
        if (!scroll) return false;
        const CGPoint before = scroll->contentOffset();
        scroll->scrollRectToVisible_animated(
            view.convertRect_toView(CGRectOffset(view.bounds(), 0, kTrailerCellScrollOffset), scroll), false);
        // Answers whether anything moved, so the reader does not wait for a scroll that never came.
        return scroll->contentOffset() != before;
    });
}
