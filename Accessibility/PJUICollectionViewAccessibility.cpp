// UICollectionView: the gallery strip is read like a plain view, from its sorted elements; sorting
// a collection's elements never makes it load more cells.
#include "Accessibility/QVAccessibilityHelpers.h"
#include "Accessibility/QVAccessibilitySafeCategory.h"
#include "UIKit/UICollectionView.h"

namespace {

// Set while a collection view sorts its elements (one flag for the process, main thread only).
bool pjaxCollectionViewSorting = false;

bool pjaxIsGallerySwoosh(const UIView& view) { return qvaxIdentification(&view) == "GallerySwoosh"; }

}  // namespace

QVAX_SAFE_CATEGORY(PJUICollectionViewAccessibility, "UICollectionView") {
    const ObjCClass* holder = category.holder();
    category.method<&UIView::accessibilityContainerElements>("accessibilityContainerElements", [holder](const UIView& view) {
        if (pjaxIsGallerySwoosh(view)) return view._accessibilitySortedElementsWithin();
        return objc::callSuper<&UIView::accessibilityContainerElements>(holder, "accessibilityContainerElements", view);
    });
    category.method<&UIView::accessibilityCollectionViewBehavesLikeUIViewAccessibility>(
        "accessibilityCollectionViewBehavesLikeUIViewAccessibility", [holder](const UIView& view) {
            return pjaxIsGallerySwoosh(view) ||
                   objc::callSuper<&UIView::accessibilityCollectionViewBehavesLikeUIViewAccessibility>(
                       holder, "accessibilityCollectionViewBehavesLikeUIViewAccessibility", view);
        });
    category.method<&UIView::_accessibilitySortedElementsWithin>(
        "_accessibilitySortedElementsWithin", [holder](const UIView& view) {
            const bool was = pjaxCollectionViewSorting;
            pjaxCollectionViewSorting = true;
            auto sorted = objc::callSuper<&UIView::_accessibilitySortedElementsWithin>(
                holder, "_accessibilitySortedElementsWithin", view);
            pjaxCollectionViewSorting = was;
            return sorted;
        });
    category.method<&UIView::_ensureViewsAreLoadedInRect>("_ensureViewsAreLoadedInRect", [holder](UIView& view, CGRect rect) {
        if (pjaxCollectionViewSorting) return;
        objc::callSuper<&UIView::_ensureViewsAreLoadedInRect>(holder, "_ensureViewsAreLoadedInRect", view, rect);
    });
}
