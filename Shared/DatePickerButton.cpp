/*
 * Builds two labels for one day and turns a tap into a date change in LocationDateManager. The
 * labels get their text once, in the constructor, while a tap reads date_ when it happens, so
 * setDate changes the day that is chosen but not the text shown.
 */
#include "DatePickerButton.h"

#include "DatePatternText.h"
#include "LocationDateManager.h"
#include "ObjC/ObjCClass.h"

OBJC_REGISTER_CLASS(DatePickerButton, UIButton)
    .property("date", &DatePickerButton::date)
    .property("dayLabel", [](const DatePickerButton& button) { return Value(std::static_pointer_cast<NSObject>(button.dayLabel())); });

DatePickerButton::DatePickerButton(CGRect frame, NSDate date) : UIButton(frame), date_(date) {
    // The weekday's line is 9 points high, centred at 4.5; the label is taller, about the same centre,
    // so that 11-point text is not cut off at its top and bottom.
    dayOfWeekLabel_ = std::make_shared<UILabel>(CGRectMake(0, -2, kWidth, 13));
    dayOfWeekLabel_->setText(dateTextWithPattern(date, "EEE"));
    dayOfWeekLabel_->setFont(UIFont::systemFontOfSize(11));
    dayOfWeekLabel_->setTextAlignment(NSTextAlignmentCenter);
    dayOfWeekLabel_->setAdjustsFontSizeToFitWidth(true);
    dayOfWeekLabel_->setBackgroundColor(UIColor::clearColor());
    addSubview(dayOfWeekLabel_);

    // The weekday's label ends at 11 (-2 + 13); this one starts a point below it and runs to 27,
    // two points past kHeight.
    dayLabel_ = std::make_shared<UILabel>(CGRectMake(0, 12, kWidth, 15));
    dayLabel_->setText(dateTextWithPattern(date, "dd"));
    dayLabel_->setFont(UIFont::boldSystemFontOfSize(16));
    dayLabel_->setTextAlignment(NSTextAlignmentCenter);
    dayLabel_->setBackgroundColor(UIColor::clearColor());
    addSubview(dayLabel_);

    addTarget_action_forControlEvents(
        this, "onButtonClick",
        [](UIControl& sender, UIEvent*) {
            if (auto* button = dynamic_cast<DatePickerButton*>(&sender)) button->onButtonClick();
        },
        UIControlEventTouchUpInside);
}

// The base method is not called, so the control's own enabled state stays as it was and only
// touches are blocked.
void DatePickerButton::setEnabled(bool enabled) { setUserInteractionEnabled(enabled); }

void DatePickerButton::setColor(UIColorRef color) {
    dayOfWeekLabel_->setTextColor(color);
    dayLabel_->setTextColor(std::move(color));
}

void DatePickerButton::onButtonClick() { LocationDateManager::sharedInstance()->setDate(date_); }
