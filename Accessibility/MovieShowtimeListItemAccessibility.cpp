// A row of the open showtimes list: its labels in order, the time spoken with its half of the day
// ("7:05 PM", not the row's "7:05"), the ticket and calendar links as buttons whose value is that
// time.
#include "Accessibility/QVAccessibilityHelpers.h"
#include "Accessibility/QVAccessibilitySafeCategory.h"
#include "PJAccessibilitySupport.h"
#include "Showtime.h"
#include "UIKit/UILabel.h"

QVAX_SAFE_CATEGORY(MovieShowtimeListItemAccessibility, "MovieShowtimeListItem") {
    const ObjCClass* holder = category.holder();
    category.hook("initWithFrame:showtime:", [holder](NSObject& item) {
        objc::callSuperHook(holder, "initWithFrame:showtime:", item);
        for (const char* link : {"_getTickets", "_addCalendar"})
            if (auto* label = qvaxIvarForKey<std::shared_ptr<UILabel>>(&item, link); label && *label)
                (*label)->setAccessibilityTraits(UIAccessibilityTraitButton);
        const auto* time = qvaxIvarForKey<std::shared_ptr<UILabel>>(&item, "_timeLabel");
        const auto* showtime = qvaxIvarForKey<std::shared_ptr<Showtime>>(&item, "_showtime");
        if (time && *time && showtime && *showtime) {
            const std::string spoken = PJAXAccessibilityLabel(showtime->get());
            if (!spoken.empty()) (*time)->setAccessibilityLabel(spoken);
            // Every open row has the same two links: each says which showtime it is for, so a
            // screen reader does not hear "Add to Calendar" again and again with nothing to tell
            // them apart.
            for (const char* link : {"_getTickets", "_addCalendar"})
                if (auto* label = qvaxIvarForKey<std::shared_ptr<UILabel>>(&item, link); label && *label)
                    (*label)->setAccessibilityValue(spoken);
        }
    });
    category.method<&UIView::accessibilityContainerElements>("accessibilityContainerElements", [](const UIView& item) {
        std::vector<std::shared_ptr<NSObject>> labels;
        for (const auto& subview : item.subviews())
            if (dynamic_cast<const UILabel*>(subview.get())) labels.push_back(subview);
        return labels;
    });
}
