#include "DatePickerView.h"

#include <cmath>

#include "Foundation/NSCalendar.h"
#include "LocationDateManager.h"
#include "ObjC/ObjCClass.h"
#include "UIColor+PJTheme.h"

OBJC_REGISTER_CLASS(DatePickerView, BaseDateView);

namespace {

// Local midnight of each of the nine days from today; the calendar rolls months and years over.
std::vector<NSDate> nineDaysFromToday() {
    const auto calendar = NSCalendar::currentCalendar();
    NSDateComponents components = LocationDateManager::dateAsComponentsWithOnlyDay(NSDate::date());
    const int64_t today = components.day();
    std::vector<NSDate> days;
    for (int i = 0; i < DatePickerView::kDayCount; ++i) {
        components.setDay(today + i);
        if (auto day = calendar->dateFromComponents(components)) days.push_back(*day);
    }
    return days;
}

}  // namespace

CGFloat DatePickerView::buttonStepForWidth(CGFloat width) {
    // Nine buttons of 23 points take 207; the eight gaps share what is left (a picker narrower than
    // that gets the same step as one that much wider, so its last buttons run past its edge).
    return std::fabs((width - kDayCount * DatePickerButton::kWidth) * 0.125) + DatePickerButton::kWidth;
}

std::vector<NSDate> DatePickerView::futureDates() { return nineDaysFromToday(); }

void DatePickerView::update() {
    BaseDateView::update();
    while (!subviews().empty()) subviews().back()->removeFromSuperview();

    const NSDate chosen = LocationDateManager::sharedInstance()->date();
    const CGFloat step = buttonStepForWidth(bounds().size.width);
    const auto days = nineDaysFromToday();
    for (size_t i = 0; i < days.size(); ++i) {
        auto button = std::make_shared<DatePickerButton>(
            CGRectMake(step * static_cast<CGFloat>(i), 0, DatePickerButton::kWidth, DatePickerButton::kHeight), days[i]);
        addSubview(button);
        if (days[i] == chosen) {
            button->setColor(UIColor_PJTheme::appTintColor());
            button->setEnabled(false);
        } else if (isDateAvailable(days[i])) {
            button->setColor(UIColor_PJTheme::colorForSubtitleText());
            button->setEnabled(true);
        } else {
            button->setColor(UIColor::colorWithWhite_alpha(0.3, 1));
            button->setEnabled(false);
        }
    }
}
