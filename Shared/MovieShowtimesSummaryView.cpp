/*
 * Draws all showtimes as coloured ticks on one bordered strip, with hour labels along it.
 * Everything is built in the constructor from the source's start, end and total hours, and the
 * source is not kept, so later changes to it do not show. Ticks are placed by minutes since the
 * start, labels by whole hours since the first hour, and both are divided by the same padded span.
 */
#include "MovieShowtimesSummaryView.h"

#include "Foundation/NSBundle.h"
#include "Foundation/NSCalendar.h"
#include "Foundation/NSString.h"
#include "ObjC/ObjCClass.h"
#include "QuartzCore/CALayer.h"
#include "Showtime.h"
#include "UIKit/UIColor.h"
#include "UIKit/UIFont.h"
#include "UIKit/UILabel.h"
#include "Utilities/QVGeometry.h"

OBJC_REGISTER_CLASS(MovieShowtimesSummaryView, UIView);

namespace {
// Lets the fixed height be applied in the initialiser list, before the base view is constructed.
CGRect withHeight(CGRect frame, CGFloat height) {
    frame.size.height = height;
    return frame;
}
}  // namespace

std::string MovieShowtimesSummaryView::hourLabelText(int64_t hourOfDay) {
    std::string suffix;
    // Only multiples of 12 carry a suffix: 0 gets "a" and 12 gets "p", while 15 is shown as a
    // plain 3.
    if (hourOfDay % 12 == 0) suffix = hourOfDay / 12 < 1 ? "a" : "p";
    const int64_t shown = hourOfDay <= 12 ? hourOfDay : hourOfDay % 12;
    return NSString::stringWithFormat(
        NSBundle::mainBundle()->localizedStringForKey_value_table("MovieShowtimesSummaryTimeFormat"), shown, suffix);
}

MovieShowtimesSummaryView::MovieShowtimesSummaryView(CGRect frame, const MovieShowtimesSummarySource& coordinator)
    : UIView(withHeight(frame, kHeight)) {
    setBackgroundColor(UIColor::blackColor());
    const CGFloat width = frame.size.width;
    const CGFloat stripWidth = width - 30;
    // The extra 0.4 hours keep the divisor above zero when there is a single start time, and keep
    // the last tick off the right edge. With a strip of 290 points and a span of 4 hours, the last
    // tick lands at 290 * 240 / 264, about 264.
    const float hours = static_cast<float>(static_cast<double>(coordinator.totalHours()) + 0.4);

    showingsView_ = std::make_shared<UIView>(CGRectMake(15, 15, stripWidth, 20));
    auto border = std::make_shared<CALayer>();
    border->setFrame(showingsView_->layer()->bounds());
    border->setBorderWidth(1);
    border->setBorderColor(UIColor::colorWithWhite_alpha(0.21, 1)->CGColor());
    showingsView_->layer()->addSublayer(border);
    addSubview(showingsView_);

    const auto& start = coordinator.startHourAsDate();
    const auto& end = coordinator.endHourAsDate();
    // Without a timed showtime the view stays an empty bordered strip.
    if (!start || !end) return;
    const auto calendar = NSCalendar::currentCalendar();

    for (const auto& showtime : coordinator.sortedShowtimes()) {
        if (!showtime || !showtime->time()) continue;
        const int64_t minutes = calendar->components_fromDate_toDate_options(NSCalendarUnitMinute, *start, *showtime->time()).minute();
        const float x = static_cast<float>(stripWidth) * (static_cast<float>(minutes) / (hours * 60.0f));
        auto tick = std::make_shared<UIView>(CGRectMake(x, 0, 2, 20));
        tick->setBackgroundColor(showtime->backgroundColorForShowtime());
        showingsView_->addSubview(tick);
    }

    // Minutes are left out, so the dates built from these components fall on full hours.
    NSDateComponents components = calendar->components_fromDate(
        NSCalendarUnitYear | NSCalendarUnitMonth | NSCalendarUnitDay | NSCalendarUnitHour, *start);
    const int64_t firstHour = components.hour();
    const CGFloat y = 20 - QVRoundToPixel(1.5) + 15;
    const auto font = UIFont::systemFontOfSize(10);
    const auto colour = UIColor::colorWithWhite_alpha(0.46, 1);
    // The end test is the only way out. For a span from 22:10 to 00:30 the hours 22, 23 and 24 get
    // labels, and 25, which is 01:00 the next day, stops the loop.
    for (int64_t hour = firstHour;; ++hour) {
        components.setHour(hour);
        const auto date = calendar->dateFromComponents(components);
        if (!date || *date > *end) break;
        // Uses the running hour, not the wrapped one, so labels after midnight continue to the
        // right.
        const float offset = static_cast<float>(static_cast<double>(hour - firstHour) / hours);
        auto label = std::make_shared<UILabel>(CGRectMake(15 + stripWidth * offset, y, 20, 20));
        // The components run past 23 into the next day; the label shows the hour of that day.
        label->setText(hourLabelText(hour % 24));
        label->setTextAlignment(NSTextAlignmentLeft);
        label->setTextColor(colour);
        label->setFont(font);
        addSubview(label);
    }
}
