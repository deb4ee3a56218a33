// A date column of the tablet's release calendar: its header speaks the whole date
// ("Friday, June 5") rather than its three separate labels, and heads the column as the phone's
// date headers head their movies.
#include "Accessibility/QVAccessibilityHelpers.h"
#include "Accessibility/QVAccessibilitySafeCategory.h"
#include "PJAccessibilitySupport.h"
#include "UIKit/UIView.h"

QVAX_SAFE_CATEGORY(CalendarHeader_iPadAccessibility, "CalendarHeader_iPad") {
    category.method<&UIView::isAccessibilityElement>("isAccessibilityElement", [](const UIView&) { return true; });
    category.method<&UIView::accessibilityLabel>("accessibilityLabel", [](const UIView& header) {
        const Value date = qvaxValueForKey(&header, "date");
        return date.asDate() ? PJAXDateString(*date.asDate(), "EEEEMMMMdd") : std::string();
    });
    category.method<&UIView::accessibilityTraits>("accessibilityTraits", [](const UIView&) { return UIAccessibilityTraitHeader; });
}
