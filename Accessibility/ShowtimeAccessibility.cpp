// A showtime speaks its start on the 12-hour clock ("7:05 PM"), and says when it is a bargain.
#include "Accessibility/QVAccessibilityHelpers.h"
#include "Accessibility/QVAccessibilitySafeCategory.h"
#include "Foundation/NSDateFormatter.h"
#include "Foundation/NSLocale.h"
#include "PJAccessibilitySupport.h"

namespace {

std::string pjaxShowtimeLabel(const NSObject& showtime) {
    std::string time;
    if (const Value start = qvaxValueForKey(&showtime, "time"); const NSDate* date = start.asDate()) {
        // The same words whatever the user's locale: the time as the bars show it, with its half of the day.
        NSDateFormatter formatter;
        formatter.setLocale(NSLocale::systemLocale());
        formatter.setDateFormat("h:mm a");
        time = formatter.stringFromDate(*date);
    }
    const std::string bargain = qvaxBoolForKey(&showtime, "isBargain") ? PJAXPlainLocString("bargain.movie") : std::string();
    return QVAXStringForVariables({time, bargain});
}

}  // namespace

QVAX_SAFE_CATEGORY(ShowtimeAccessibility, "Showtime") {
    category.methodWithSignature<PJAXObjectLabel>("accessibilityLabel", pjaxShowtimeLabel);
}
