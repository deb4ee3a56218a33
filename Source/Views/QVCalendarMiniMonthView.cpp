/*
 * Draws a month grid and turns touches on it into dates for a delegate. Setting a date or month
 * stores the month's first day and its row count and asks for a redraw when the month changes.
 * Drawing works out how many blank cells precede day 1 and stores that count, which both the day
 * rectangles and the hit test then use. Tracking passes each touch point through the hit test, and
 * the day found is outlined on the next draw. Notifications for time and week start changes also
 * lead to a redraw.
 */
#include "Views/QVCalendarMiniMonthView.h"

#include <cmath>

#include "Foundation/NSDate.h"
#include "Foundation/NSNotificationCenter.h"
#include "ObjC/ObjCClass.h"
#include "UIKit/NSStringDrawing.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UIBezierPath.h"
#include "UIKit/UITouch.h"

OBJC_REGISTER_CLASS(QVCalendarMiniMonthView, UIControl);

namespace {
constexpr CGFloat kColumn = 38, kRow = 33;

// Today at 00:00:00 in the system time zone, read now.
CFGregorianDate todayNow() {
    return CalGregorianDateGetGregorianDateForDay(
        CalAbsoluteTimeGetGregorianDate(NSDate::date().timeIntervalSinceReferenceDate(), CalCopySystemTimeZone()));
}
} // namespace

QVCalendarMiniMonthView::QVCalendarMiniMonthView(CGRect frame) : UIControl(frame), today_(todayNow()) {
    setOpaque(false);
    setUserInteractionEnabled(true);
    touchDate_ = -1;
    auto center = NSNotificationCenter::defaultCenter();
    // Both observers capture a bare pointer to the view, so the destructor has to remove them
    // before the view is gone.
    center->addObserver_selector_name_object(
        this, [this](const NSNotification&) { significantTimeChange(); }, UIApplicationSignificantTimeChangeNotification,
        nullptr);
    center->addObserver_selector_name_object(
        this, [this](const NSNotification&) { localeChanged(); }, CalWeekStartChangedNotification, nullptr);
}

QVCalendarMiniMonthView::~QVCalendarMiniMonthView() { NSNotificationCenter::defaultCenter()->removeObserver(this); }

void QVCalendarMiniMonthView::significantTimeChange() {
    today_ = todayNow();
    setNeedsDisplay();
}

std::shared_ptr<NSParagraphStyle> QVCalendarMiniMonthView::defaultParagraphStyle() {
    // The heap object behind the static reference is never destroyed, so the style stays usable
    // even while the program shuts down.
    static const auto& style = *new std::shared_ptr<NSParagraphStyle>([] {
        auto s = NSParagraphStyle::defaultParagraphStyle()->mutableCopy();
        s->setAlignment(NSTextAlignmentRight);
        s->setLineBreakMode(NSLineBreakByClipping);
        return s;
    }());
    return style;
}

void QVCalendarMiniMonthView::setDisplayedDate(CFGregorianDate date) {
    if (CalGregorianDateEqualToGregorianDate(date, displayedDate_)) return;
    displayedDate_ = date;
    setDisplayedMonth(date);
}

void QVCalendarMiniMonthView::setDisplayedMonth(CFGregorianDate date) {
    // Reducing the date to its month first means that two days of the same month compare equal and
    // cause no redraw.
    const CFGregorianDate month = CalGregorianDateGetGregorianDateForMonth(date);
    if (CalGregorianDateEqualToGregorianDate(month, displayedMonth_)) return;
    displayedMonth_ = month;
    rowsNeeded_ = RowsNeededForMiniMonth(month);
    setNeedsDisplay();
}

int QVCalendarMiniMonthView::RowsNeededForMiniMonth(CFGregorianDate date) {
    const CFGregorianDate first = CalGregorianDateGetGregorianDateForMonth(date);
    const int w = CalGregorianDateGetDayOfWeek(first, nullptr);
    const int s = CalWeekStartForDisplay();
    const int n = CalGregorianDateGetDaysInMonth(first);
    // Counts the blank cells before day 1 plus the days, in weeks rounded up. The second modulo is
    // needed because % can be negative in C++: with w = 0 and s = 1, -1 becomes 6 blanks, and 6 +
    // 31 = 37 cells need 6 rows.
    return static_cast<int>(std::ceil((((w - s) % 7 + 7) % 7 + n) / 7.0));
}

CGRect QVCalendarMiniMonthView::rectForDay(int dayIndex) const {
    // The index counts from 0, and the blanks come from the latest draw. With 3 blanks, index 10
    // (day 11) is cell 13: column 6, row 1, so x = 220 and y = 63.
    const int k = dayIndex + currentStartIndex_;
    const int c = k % 7, r = k / 7;
    return CGRectMake(kColumn * c - 8, kRow * r + 30, kColumn, kRow);
}

CGRect QVCalendarMiniMonthView::highlightRectForDayRect(CGRect r) {
    // The number is right aligned, so the square sits at the right of the cell and reaches 5
    // points past its edge (18 + 25 against 38).
    return CGRectMake(r.origin.x + 18, r.origin.y - 2, 25, 25);
}

int QVCalendarMiniMonthView::dayForPoint(CGPoint p) const {
    // Tested before the divisions, because the casts truncate toward zero and would put points
    // slightly outside into column or row 0.
    if (p.x < 0 || p.y - 24 < 0) return -1;
    const int c = static_cast<int>((p.x - 6) / kColumn);
    const int r = static_cast<int>((p.y - 24) / kRow);
    if (c > 6 || r >= rowsNeeded_) return -1;
    // With 3 blanks, the point (120, 60) falls in column 3, row 1, so m = 7 + 3 - 3 = 7 and the
    // day is 8.
    const int m = 7 * r + c - currentStartIndex_;
    return m < CalGregorianDateGetDaysInMonth(displayedMonth_) ? m + 1 : -1;
}

void QVCalendarMiniMonthView::hideTouchFeedback() {
    touchDate_ = -1;
    setNeedsDisplay();
}

void QVCalendarMiniMonthView::updateTrackWithPoint(CGPoint point) {
    const int day = dayForPoint(point);
    // A finger resting or moving within one day stops here, so the delegate hears of a day once on
    // entry, not on each move.
    if (day == touchDate_) return;
    if (day < 1) {
        hideTouchFeedback();
    } else {
        CFGregorianDate touched = CalGregorianDateGetGregorianDateForMonth(displayedDate_);
        touched.day = static_cast<int8_t>(day);
        touched.hour = 1;
        touched.minute = 1;
        touched.second = 1.0;
        // The delegate is called before touchDate_ changes, so during the call touchDate() still
        // gives the previous value.
        if (auto d = delegate()) d->caldendarView_didTouchDate(this, touched);
    }
    touchDate_ = day;
    setNeedsDisplay();
}

bool QVCalendarMiniMonthView::beginTrackingWithTouch_withEvent(UITouch* touch, UIEvent*) {
    updateTrackWithPoint(touch->locationInView(this));
    // Returning true keeps the control tracking, even when the touch began outside the days.
    return true;
}

bool QVCalendarMiniMonthView::continueTrackingWithTouch_withEvent(UITouch* touch, UIEvent*) {
    updateTrackWithPoint(touch->locationInView(this));
    return true;
}

void QVCalendarMiniMonthView::endTrackingWithTouch_withEvent(UITouch*, UIEvent*) { hideTouchFeedback(); }
void QVCalendarMiniMonthView::cancelTrackingWithEvent(UIEvent*) { hideTouchFeedback(); }

void QVCalendarMiniMonthView::drawRect(CGRect) {
    const int s = CalWeekStartForDisplay();
    // Must be set before the day loop, as rectForDay adds it. Storing it also lets the hit test
    // match the layout last drawn.
    currentStartIndex_ = ((CalGregorianDateGetDayOfWeek(displayedMonth_, nullptr) - s) % 7 + 7) % 7;
    const int n = CalGregorianDateGetDaysInMonth(displayedMonth_);

    NSAttributes header;
    header.set(NSFontAttributeName, Value(MiniDayFont()));
    header.set(NSForegroundColorAttributeName, Value(defaultTextColor()));
    header.set(NSParagraphStyleAttributeName, Value(defaultParagraphStyle()));
    // Weekdays wrap round from the week start: with s = 1 the columns show 1 to 6, then 0. A
    // weekday without an abbreviation leaves its column blank.
    for (int c = 0; c < 7; ++c)
        if (auto name = CalStringAbbreviationForDayOfWeekNotStandalone((s + c) % 7))
            NSStringDrawing::drawInRect_withAttributes(*name, CGRectMake(kColumn * c, 0, kColumn, 14), header);

    NSAttributes number;
    number.set(NSFontAttributeName, Value(MiniDayNumberFont()));
    number.set(NSParagraphStyleAttributeName, Value(defaultParagraphStyle()));
    for (int d = 1; d <= n; ++d) {
        const CGRect r = rectForDay(d - 1);
        if (d != displayedDate_.day && d == touchDate_) {
            boxColor()->setStroke();
            // Growing the square by half a point on each side lets the 1-point line, centred on
            // its path, cover whole points.
            auto box = UIBezierPath::bezierPathWithRoundedRect_cornerRadius(CGRectInset(highlightRectForDayRect(r), -0.5, -0.5), 3);
            box->setLineWidth(1);
            box->stroke();
        }
        CFGregorianDate date = displayedDate_;
        date.day = static_cast<int8_t>(d);
        // The time fields come from the displayed date and take part in the comparison, so today
        // is marked only if that date is at 00:00:00, as today_ is.
        const bool isToday = CalGregorianDateEqualToGregorianDate(date, today_);
        // The attribute set is shared by all the days, so the colour has to be set again for each
        // one.
        number.set(NSForegroundColorAttributeName, Value(isToday ? todayTextColor() : defaultTextColor()));
        NSStringDrawing::drawInRect_withAttributes(std::to_string(d), r, number);
    }
}
