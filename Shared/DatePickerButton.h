#pragma once

#include <memory>

#include "Foundation/NSDate.h"
#include "UIKit/UIButton.h"
#include "UIKit/UILabel.h"

// One day of the date picker: the weekday ("EEE") over the day of the month ("dd"). A tap makes its
// day the chosen one (LocationDateManager). The accessibility layer reads "date" and "dayLabel".
class DatePickerButton : public UIButton {
public:
    static constexpr CGFloat kWidth = 23;
    static constexpr CGFloat kHeight = 25;

    DatePickerButton(CGRect frame, NSDate date);

    NSDate date() const { return date_; }
    void setDate(NSDate date) { date_ = date; }
    const std::shared_ptr<UILabel>& dayOfWeekLabel() const { return dayOfWeekLabel_; }
    const std::shared_ptr<UILabel>& dayLabel() const { return dayLabel_; }

    // Only whether the day can be tapped: the control keeps its look, the colour tells the state.
    void setEnabled(bool enabled) override;
    // The colour of both labels.
    void setColor(UIColorRef color);
    // Makes the day the chosen one, which redraws every picker.
    void onButtonClick();

private:
    NSDate date_;
    std::shared_ptr<UILabel> dayOfWeekLabel_;
    std::shared_ptr<UILabel> dayLabel_;
};
