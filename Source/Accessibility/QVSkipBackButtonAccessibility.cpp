// QVSkipBackButton: spoken with the seconds it skips back.
#include <cmath>

#include "Accessibility/QVAccessibilityHelpers.h"
#include "Accessibility/QVAccessibilitySafeCategory.h"
#include "Foundation/NSString.h"
#include "UIKit/UIView.h"

QVAX_SAFE_CATEGORY(QVSkipBackButtonAccessibility, "QVSkipBackButton") {
    category.method<&UIView::accessibilityLabel>("accessibilityLabel", [](const UIView& button) {
        const double* interval = qvaxIvarForKey<double>(&button, "_timeInterval");
        // Fractions are dropped, so 15.9 is spoken as 15. A missing, infinite or NaN interval
        // becomes 0.
        double seconds = interval && std::isfinite(*interval) ? std::trunc(*interval) : 0;
        // Zero stands for no usable interval and falls back to 30, which also covers 0.4 after
        // truncation.
        if (seconds == 0) seconds = 30;
        // Without a localized string the number is spoken alone.
        return NSString::stringWithFormat(QVAXLocString("skip.back.button").value_or("%@"), QVAccessibilityLocalizedNumber(seconds));
    });
}
