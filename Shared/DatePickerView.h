#pragma once

#include <vector>

#include "BaseDateView.h"
#include "DatePickerButton.h"

// The row of nine day buttons, today first, with which the user picks the day whose showtimes the
// theater screens show. The chosen day is drawn in the tint colour and cannot be tapped; available
// days in the secondary text colour; the others are greyed and cannot be tapped. The buttons are
// spread over the width (23 points each, the rest shared by the eight gaps) and rebuilt on every
// redraw. Pickers are 25 points high.
class DatePickerView : public BaseDateView {
public:
    static constexpr int kDayCount = 9;

    using BaseDateView::BaseDateView;

    void update() override;
    // The distance from one button's start to the next for a picker of this width.
    static CGFloat buttonStepForWidth(CGFloat width);
    // Local midnight of today and of each of the next eight days.
    static std::vector<NSDate> futureDates();
};
