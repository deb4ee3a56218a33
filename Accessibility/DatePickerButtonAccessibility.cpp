// A day of the date picker speaks its whole date ("Monday, June 15"); the chosen day, drawn in the
// application's tint, is selected, and a day that cannot be chosen (no showings) says so.
#include <cmath>
#include <limits>

#include "Accessibility/QVAccessibilityHelpers.h"
#include "Accessibility/QVAccessibilitySafeCategory.h"
#include "PJAccessibilitySupport.h"
#include "UIColor+PJTheme.h"
#include "UIKit/UIColor.h"
#include "UIKit/UIView.h"

namespace {

bool pjaxSameColour(const UIColor& a, const UIColor& b) {
    CGFloat ar = 0, ag = 0, ab = 0, aa = 0, br = 0, bg = 0, bb = 0, ba = 0;
    if (!a.getRed_green_blue_alpha(&ar, &ag, &ab, &aa) || !b.getRed_green_blue_alpha(&br, &bg, &bb, &ba)) return false;
    constexpr double epsilon = std::numeric_limits<float>::epsilon();
    return std::fabs(ar - br) < epsilon && std::fabs(ag - bg) < epsilon && std::fabs(ab - bb) < epsilon;
}

}  // namespace

QVAX_SAFE_CATEGORY(DatePickerButtonAccessibility, "DatePickerButton") {
    category.method<&UIView::accessibilityLabel>("accessibilityLabel", [](const UIView& button) {
        const Value date = qvaxValueForKey(&button, "date");
        return date.asDate() ? PJAXDateString(*date.asDate(), "EEEEMMMMdd") : std::string();
    });
    category.method<&UIView::accessibilityTraits>("accessibilityTraits", [](const UIView& button) {
        UIAccessibilityTraits traits = UIAccessibilityTraitButton;
        const auto day = qvaxValueForKey(&button, "dayLabel").asObject();
        const auto colour = day ? qvaxValueForKey(day.get(), "textColor").asObject<UIColor>() : nullptr;
        const auto tint = UIColor_PJTheme::appTintColor();
        if (colour && tint && pjaxSameColour(*colour, *tint)) traits |= UIAccessibilityTraitSelected;
        else if (!button.isUserInteractionEnabled()) traits |= UIAccessibilityTraitNotEnabled;
        return traits;
    });
}
