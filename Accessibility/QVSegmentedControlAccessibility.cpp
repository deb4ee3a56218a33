// The segmented control: choosing a segment changes what the screen shows.
#include "Accessibility/QVAccessibilitySafeCategory.h"
#include "Views/QVSegmentedControl.h"

QVAX_SAFE_CATEGORY(QVSegmentedControlAccessibility, "QVSegmentedControl") {
    const ObjCClass* holder = category.holder();
    category.method<&QVSegmentedControl::tappedSegment>("tappedSegment:", [holder](QVSegmentedControl& control, UIButton* button) {
        objc::callSuper<&QVSegmentedControl::tappedSegment>(holder, "tappedSegment:", control, button);
        UIAccessibilityPostNotification(UIAccessibilityLayoutChangedNotification);
    });
}
