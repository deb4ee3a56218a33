// The critics' score badge of a movie cell: "Critics' score 87%".
#include "Accessibility/QVAccessibilityHelpers.h"
#include "Accessibility/QVAccessibilitySafeCategory.h"
#include "Foundation/NSString.h"
#include "PJAccessibilitySupport.h"
#include "UIKit/UIView.h"

QVAX_SAFE_CATEGORY(MovieSummaryCollectionViewRottenTomatoesAccessibility, "MovieSummaryCollectionViewRottenTomatoes") {
    category.method<&UIView::accessibilityLabel>("accessibilityLabel", [](const UIView& badge) {
        const UIAccessibilityProtocol* percentage = UIAccessibilityOf(qvaxValueForKey(&badge, "percentage").asObject().get());
        const auto format = PJAXLocString("rotten.tomatoe.label");
        if (!format) return std::string();
        return NSString::stringWithFormat(*format, percentage ? percentage->accessibilityLabel() : std::string());
    });
}
