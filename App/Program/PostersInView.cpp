/*
 * Walks a view tree depth first and answers no at the first movie list item in sight that lacks a
 * visible cell or still awaits its poster.
 */
#include "Program/PostersInView.h"

#include <functional>
#include <memory>

#include "MovieSummaryCollectionView.h"
#include "MovieSummaryCollectionViewCell.h"
#include "UIKit/UICollectionViewLayout.h"
#include "UIKit/UIView.h"
#include "UIKit/UIWindow.h"

bool PostersInView::loaded(UIView& root) {
    root.layoutIfNeeded();
    const UIView* window = root.window();
    bool loaded = true;
    std::function<void(UIView&)> visit = [&](UIView& view) {
        // A return below leaves only the current view's visit, so the flag is what makes the calls
        // still to come do nothing.
        if (!loaded || view.isHidden() || view.alpha() <= 0) return;
        if (auto* list = dynamic_cast<MovieSummaryCollectionView*>(&view)) {
            list->layoutIfNeeded();
            CGRect shown = list->bounds();
            // Cut in the list's own coordinates, which the layout's frames use. The window cuts
            // even if it does not clip: with bounds from 0 to 1000 and the window covering 0 to
            // 667, items starting at 700 are not waited for.
            for (const UIView* up = list->superview(); up && !CGRectIsEmpty(shown); up = up->superview())
                if (up->clipsToBounds() || up == window) shown = CGRectIntersection(shown, list->convertRect_fromView(up->bounds(), up));
            if (CGRectIsEmpty(shown)) return;
            for (const auto& attributes : list->collectionViewLayout()->layoutAttributesForElementsInRect(shown)) {
                if (!attributes || attributes->representedElementCategory() != UICollectionElementCategoryCell ||
                    attributes->isHidden() || !attributes->frameIntersectsRect(shown))
                    continue;
                auto cell = std::dynamic_pointer_cast<MovieSummaryCollectionViewCell>(list->cellForItemAtIndexPath(attributes->indexPath()));
                if (!cell || cell->isHidden() || (cell->image()->url() && !cell->image()->loaded() && !cell->image()->loadFailed())) {
                    loaded = false;
                    return;
                }
            }
        }
        for (const auto& child : view.subviews()) visit(*child);
    };
    visit(root);
    return loaded;
}
