// A theater's movie row with the movie's showtimes under it: the row's own element covers the
// movie's facts only, and the showtimes are read after it, each timeline its own element.
#include <algorithm>

#include "Accessibility/QVAccessibilityHelpers.h"
#include "Accessibility/QVAccessibilitySafeCategory.h"
#include "UIKit/UIView.h"

namespace {

// Asked afresh at each use, since a cell may have no showtimes view; the three methods below then
// treat the row as a plain one.
std::shared_ptr<UIView> pjaxShowtimesViewOf(const UIView& cell) { return qvaxValueForKey(&cell, "showtimesView").asObject<UIView>(); }

}  // namespace

QVAX_SAFE_CATEGORY(MovieSummaryCollectionViewCellWithShowtimesAccessibility, "ShowtimesMovieSummaryCollectionViewCell") {
    const ObjCClass* holder = category.holder();
    // The showtimes get the first say on a touch, as they lie within the cell's bounds and the
    // cell would otherwise answer for them.
    category.method<&UIView::_accessibilityHitTest_withEvent>(
        "_accessibilityHitTest_withEvent", [holder](UIView& cell, CGPoint point, UIEvent* event) -> NSObject* {
            if (auto showtimes = pjaxShowtimesViewOf(cell)) {
                const CGPoint inside = cell.convertPoint_toView(point, showtimes.get());
                // The point must be in the showtimes view's own coordinates for both calls. Once
                // it is inside, that view's answer is final, even a null one.
                if (showtimes->pointInside_withEvent(inside, event)) return showtimes->_accessibilityHitTest_withEvent(inside, event);
            }
            return objc::callSuper<&UIView::_accessibilityHitTest_withEvent>(holder, "_accessibilityHitTest_withEvent", cell, point, event);
        });
    category.method<&UIView::_accessibilitySupplementaryFooterViews>("_accessibilitySupplementaryFooterViews", [](const UIView& cell) {
        std::vector<std::shared_ptr<NSObject>> footers;
        if (auto showtimes = pjaxShowtimesViewOf(cell)) footers.push_back(std::move(showtimes));
        return footers;
    });
    category.method<&UIView::accessibilityFrame>("accessibilityFrame", [](const UIView& cell) {
        CGRect rect = cell.bounds();
        // Cuts the showtimes' height off the bottom: a 200-point cell with 80 points of showtimes
        // gives a 120-point frame. The floor of 0 keeps the height from going negative when the
        // showtimes are taller than the cell.
        if (auto showtimes = pjaxShowtimesViewOf(cell)) rect.size.height = std::max<CGFloat>(0, rect.size.height - showtimes->frame().size.height);
        return QVAXFrameFromBounds(rect, &cell);
    });
}
