// A movie's showtimes: its timelines, then, while the list is open, the rows of showtimes. The view
// itself speaks every showing.
#include "Accessibility/QVAccessibilityHelpers.h"
#include "Accessibility/QVAccessibilitySafeCategory.h"
#include "Foundation/NSString.h"
#include "Foundation/Value.h"
#include "MovieShowing.h"
#include "PJAccessibilitySupport.h"
#include "UIKit/UIView.h"

namespace {

// Open, as its movie row says (a theater's movie list), else as the view says (a movie's theater
// list, whose rows hold the view directly).
bool pjaxShowtimesDisclosed(const UIView& view) {
    if (NSObject* cell = qvaxAncestorIsKindOf(&view, NSClassFromString("ShowtimesMovieSummaryCollectionViewCell")))
        return qvaxBoolForKey(cell, "disclosed");
    return qvaxBoolForKey(&view, "disclosed");
}

}  // namespace

QVAX_SAFE_CATEGORY(MovieShowtimesViewAccessibility, "MovieShowtimesView") {
    category.method<&UIView::accessibilityContainerElements>("accessibilityContainerElements", [](const UIView& view) {
        const ObjCClass* bar = NSClassFromString("MovieShowtimesBar");
        const ObjCClass* item = pjaxShowtimesDisclosed(view) ? NSClassFromString("MovieShowtimeListItem") : nullptr;
        std::vector<std::shared_ptr<NSObject>> elements;
        for (const auto& subview : view.subviews())
            if ((bar && subview->isKindOfClass(bar)) || (item && subview->isKindOfClass(item))) elements.push_back(subview);
        return elements;
    });
    category.method<&UIView::accessibilityLabel>("accessibilityLabel", [](const UIView& view) {
        std::string showings;
        // Held here: the list belongs to the value, which the key's getter makes anew for each call.
        const Value value = qvaxValueForKey(&view, "movieShowings");
        if (const auto* list = value.asArray())
            for (const Value& showing : *list) showings = QVAXStringForVariables({showings, PJAXAccessibilityLabel(showing.asObject().get())});
        const auto format = PJAXLocString("showtimes.bar");
        return format ? NSString::stringWithFormat(*format, showings) : showings;
    });
}
