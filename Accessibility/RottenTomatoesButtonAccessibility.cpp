// The movie page's critics badge: "Critics' score 87%", a button (it opens the reviews); nothing
// without a score.
#include "Accessibility/QVAccessibilityHelpers.h"
#include "Accessibility/QVAccessibilitySafeCategory.h"
#include "Foundation/NSString.h"
#include "PJAccessibilitySupport.h"
#include "UIKit/UIView.h"

// Answers the badge's accessibility queries from its `_rating` variable, looked up again at each
// query, so a changed score is spoken without any notice to this code.
QVAX_SAFE_CATEGORY(RottenTomatoesButtonAccessibility, "RottenTomatoesButton") {
    category.method<&UIView::isAccessibilityElement>("isAccessibilityElement", [](const UIView&) { return true; });
    category.method<&UIView::accessibilityTraits>("accessibilityTraits", [](const UIView& badge) {
        const int32_t* rating = qvaxIvarForKey<int32_t>(&badge, "_rating");
        // A rating of 87 gives the button trait; a rating of 0 or less, or no such variable, gives
        // none.
        return rating && *rating > 0 ? UIAccessibilityTraitButton : UIAccessibilityTraitNone;
    });
    category.method<&UIView::accessibilityLabel>("accessibilityLabel", [](const UIView& badge) {
        const int32_t* rating = qvaxIvarForKey<int32_t>(&badge, "_rating");
        const auto format = PJAXLocString("rotten.tomatoe.label");
        if (!rating || !format) return std::string();
        // The percent sign joins the number before formatting, so the format receives one string,
        // such as "87%".
        return NSString::stringWithFormat(*format, std::to_string(*rating) + "%");
    });
}
