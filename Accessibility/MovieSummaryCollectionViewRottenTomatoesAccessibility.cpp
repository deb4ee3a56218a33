// The critics' score badge of a movie cell: "Critics' score 87%"; a movie without a score says
// nothing (the badge is made before the cell knows whether it will show one).
#include "Accessibility/QVAccessibilityHelpers.h"
#include "Accessibility/QVAccessibilitySafeCategory.h"
#include "Foundation/NSString.h"
#include "PJAccessibilitySupport.h"
#include "UIKit/UIView.h"

QVAX_SAFE_CATEGORY(MovieSummaryCollectionViewRottenTomatoesAccessibility, "MovieSummaryCollectionViewRottenTomatoes") {
    category.method<&UIView::accessibilityLabel>("accessibilityLabel", [](const UIView& badge) {
        const std::string score = PJAXAccessibilityLabelForKey(&badge, "percentage");
        const auto format = PJAXLocString("rotten.tomatoe.label");
        if (score.empty() || !format) return std::string();
        return NSString::stringWithFormat(*format, score);
    });
}
