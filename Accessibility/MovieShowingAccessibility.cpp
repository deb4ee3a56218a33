// A showing speaks as one element: "Showtimes for <title>, <format>, Closed captions, 7:05 PM, ...".
#include "Accessibility/QVAccessibilityHelpers.h"
#include "Accessibility/QVAccessibilitySafeCategory.h"
#include "Foundation/NSString.h"
#include "MovieShowing.h"
#include "PJAccessibilitySupport.h"

namespace {

// Builds the label from the showing's title, notes, caption mark and times, in that order, and
// puts it into the "showtimes.bar" format. An object that is not a MovieShowing gets an empty
// label.
std::string pjaxShowingLabel(const NSObject& object) {
    const auto* showing = dynamic_cast<const MovieShowing*>(&object);
    if (!showing) return {};
    std::vector<std::shared_ptr<Showtime>> times;
    std::string title, notes;
    bool closedCaptioning = false;
    // Each getter has a block of its own and each variable starts empty or false, so a value that
    // cannot be read leaves its default and the rest are still asked for.
    QVAXPerformSafeBlock([&] { times = showing->times(); });
    QVAXPerformSafeBlock([&] { title = showing->title(); });
    QVAXPerformSafeBlock([&] { notes = showing->specialNotes(); });
    QVAXPerformSafeBlock([&] { closedCaptioning = showing->closedCaptioning(); });

    std::string timesText;
    // Each pass joins the text so far with the next time, which keeps the list's order.
    for (const auto& time : times) timesText = QVAXStringForVariables({timesText, PJAXAccessibilityLabel(time.get())});
    const std::string body = QVAXStringForVariables(
        {title, notes, closedCaptioning ? PJAXPlainLocString("closed.captioning") : std::string(), timesText});
    const auto format = PJAXLocString("showtimes.bar");
    return format ? NSString::stringWithFormat(*format, body) : body;
}

}  // namespace

QVAX_SAFE_CATEGORY(MovieShowingAccessibility, "MovieShowing") {
    category.methodWithSignature<PJAXObjectTest>("isAccessibilityElement", [](const NSObject&) { return true; });
    category.methodWithSignature<PJAXObjectLabel>("accessibilityLabel", pjaxShowingLabel);
}
