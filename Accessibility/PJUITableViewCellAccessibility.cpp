// UITableViewCell: the movie page's trailer cell is read as the one element it shows, not through
// its internal labels; it and the showtimes cells allow a little overlap between lines. The theater
// page's action rows (directions, call, favourite) are read as buttons.
#include "Accessibility/QVAccessibilityHelpers.h"
#include "Accessibility/QVAccessibilitySafeCategory.h"
#include "UIKit/UITableViewCell.h"

namespace {

// Points two lines of a tagged cell may overlap and still be read apart.
constexpr CGFloat kTaggedCellAllowedOverlap = 5;

// The tag is read afresh on every call and nothing is cached, so a reused cell behaves according
// to the tag it carries now.
bool pjaxIsTrailerBottomCell(const UIView& cell) { return qvaxIdentification(&cell) == "MovieTrailerBottomCell"; }
bool pjaxIsTheaterActionCell(const UIView& cell) { return qvaxIdentification(&cell) == "TheaterDetailActionCell"; }

}  // namespace

// Each override tests the tag first and otherwise passes the call on through the holder, so cells
// without these tags keep their inherited behaviour. The trailer overrides belong together: text
// retrieval and internal labels are both switched off, so changing one alone could bring the inner
// labels back into the speech.
QVAX_SAFE_CATEGORY(PJUITableViewCellAccessibility, "UITableViewCell") {
    const ObjCClass* holder = category.holder();
    category.method<&UIView::_accessibilityAvoidsMockViewContainers>(
        "_accessibilityAvoidsMockViewContainers", [holder](const UIView& cell) {
            return pjaxIsTrailerBottomCell(cell) || objc::callSuper<&UIView::_accessibilityAvoidsMockViewContainers>(
                                                        holder, "_accessibilityAvoidsMockViewContainers", cell);
        });
    category.method<&UIView::_accessibilityLabelShouldBeDistinct>(
        "_accessibilityLabelShouldBeDistinct", [holder](const UIView& cell, const NSObject* other) {
            // For the trailer cell the answer is true whatever the other object is; it is only
            // passed on for the remaining cells.
            return pjaxIsTrailerBottomCell(cell) || objc::callSuper<&UIView::_accessibilityLabelShouldBeDistinct>(
                                                        holder, "_accessibilityLabelShouldBeDistinct", cell, other);
        });
    // The return type is spelled out because nullopt and the inherited optional string are
    // different types, from which a lambda cannot deduce one.
    category.method<&UIView::_accessibilityRetrieveTableViewCellText>(
        "_accessibilityRetrieveTableViewCellText", [holder](const UIView& cell) -> std::optional<std::string> {
            if (pjaxIsTrailerBottomCell(cell)) return std::nullopt;
            return objc::callSuper<&UIView::_accessibilityRetrieveTableViewCellText>(
                holder, "_accessibilityRetrieveTableViewCellText", cell);
        });
    category.method<&UIView::_accessibilityIgnoreInternalLabels>(
        "_accessibilityIgnoreInternalLabels", [holder](const UIView& cell) {
            return pjaxIsTrailerBottomCell(cell) || objc::callSuper<&UIView::_accessibilityIgnoreInternalLabels>(
                                                        holder, "_accessibilityIgnoreInternalLabels", cell);
        });
    // Works together with the traits override below: this one lets the reader land on the row as a
    // whole, the other announces it as a button. Dropping either leaves a row that is unreachable
    // or not announced as something to press.
    category.method<&UIView::isAccessibilityElement>("isAccessibilityElement", [holder](const UIView& cell) {
        return pjaxIsTheaterActionCell(cell) || objc::callSuper<&UIView::isAccessibilityElement>(holder, "isAccessibilityElement", cell);
    });
    category.method<&UIView::accessibilityTraits>("accessibilityTraits", [holder](const UIView& cell) {
        if (pjaxIsTheaterActionCell(cell)) return UIAccessibilityTraitButton;
        return objc::callSuper<&UIView::accessibilityTraits>(holder, "accessibilityTraits", cell);
    });
    category.method<&UIView::_accessibilityAllowedGeometryOverlap>(
        "_accessibilityAllowedGeometryOverlap", [holder](const UIView& cell) {
            // The showtimes cell shares only this allowance with the trailer cell; the other
            // overrides do not test for its tag. With 5 points allowed, two lines overlapping by 4
            // still count as separate.
            if (pjaxIsTrailerBottomCell(cell) || qvaxIdentification(&cell) == "ShowtimesCell")
                return kTaggedCellAllowedOverlap;
            return objc::callSuper<&UIView::_accessibilityAllowedGeometryOverlap>(
                holder, "_accessibilityAllowedGeometryOverlap", cell);
        });
}
