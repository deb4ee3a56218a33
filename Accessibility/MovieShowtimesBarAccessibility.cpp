// A showing's timeline is one element speaking the showing (its title, format and times). A double
// tap lands on the timeline, which opens or closes its list of showtimes: it acts as a button.
#include "Accessibility/QVAccessibilityHelpers.h"
#include "Accessibility/QVAccessibilitySafeCategory.h"
#include "MovieShowing.h"
#include "PJAccessibilitySupport.h"
#include "UIKit/UIView.h"

QVAX_SAFE_CATEGORY(MovieShowtimesBarAccessibility, "MovieShowtimesBar") {
    category.method<&UIView::isAccessibilityElement>("isAccessibilityElement", [](const UIView&) { return true; });
    category.method<&UIView::accessibilityLabel>("accessibilityLabel", [](const UIView& bar) {
        const auto* showing = qvaxIvarForKey<std::shared_ptr<MovieShowing>>(&bar, "_showing");
        return showing ? PJAXAccessibilityLabel(showing->get()) : std::string();
    });
    category.method<&UIView::accessibilityTraits>("accessibilityTraits", [](const UIView&) { return UIAccessibilityTraitButton; });
}
