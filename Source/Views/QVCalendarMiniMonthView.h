#pragma once

#include <memory>

#include "UIKit/NSParagraphStyle.h"
#include "UIKit/UIControl.h"
#include "UIKit/UIFont.h"
#include "Utilities/Cal.h"

class QVCalendarMiniMonthView;

// Told which date a finger is over (at 01:01:01 of that day). The name's spelling is the interface's.
class QVCalendarMiniMonthViewDelegate {
public:
    virtual ~QVCalendarMiniMonthViewDelegate() = default;
    virtual void caldendarView_didTouchDate(QVCalendarMiniMonthView* view, CFGregorianDate date) = 0;
};

// A small month calendar drawn in a grid of seven 38-point columns: a row of short weekday names
// from the locale's first weekday, then the month's day numbers in rows of 33 points, today's number
// in blue. A finger moving over the grid outlines the day under it (never the displayed day itself)
// and tells the delegate. Today is worked out again on a significant time change (midnight, a new
// time zone), and the view redraws. It draws everything itself; it has no subviews.
class QVCalendarMiniMonthView : public UIControl {
public:
    QVCalendarMiniMonthView() : QVCalendarMiniMonthView(CGRectZero) {}
    explicit QVCalendarMiniMonthView(CGRect frame);
    ~QVCalendarMiniMonthView() override;

    std::shared_ptr<QVCalendarMiniMonthViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<QVCalendarMiniMonthViewDelegate>& d) { delegate_ = d; }
    bool maskTouches() const { return maskTouches_; }
    void setMaskTouches(bool m) { maskTouches_ = m; }
    // The day number under the finger; below 1 means none.
    int touchDate() const { return touchDate_; }
    int rowsNeededForCurrentMonth() const { return rowsNeeded_; }
    int currentStartIndex() const { return currentStartIndex_; }

    CFGregorianDate displayedDate() const { return displayedDate_; }
    // Ignores a date equal in every field; otherwise shows its month.
    void setDisplayedDate(CFGregorianDate date);
    CFGregorianDate displayedMonth() const { return displayedMonth_; }
    void setDisplayedMonth(CFGregorianDate date);
    // Today, as the view marks it (00:00:00 in the system time zone).
    CFGregorianDate today() const { return today_; }

    // Week rows the month of the date needs from the display week start.
    static int RowsNeededForMiniMonth(CFGregorianDate date);
    CGRect rectForDay(int dayIndex) const;
    static CGRect highlightRectForDayRect(CGRect dayRect);
    // The day number at the point, or -1 (cells before day 1 give values below 1, also none).
    int dayForPoint(CGPoint point) const;
    void hideTouchFeedback();
    void updateTrackWithPoint(CGPoint point);

    // The look.
    UIColorRef defaultTextColor() const { return UIColor::colorWithWhite_alpha(146 / 255.0, 1); }
    UIColorRef darkTextColor() const { return UIColor::blackColor(); }
    UIColorRef defaultNumberColor() const { return UIColor::blackColor(); }
    UIColorRef todayTextColor() const { return UIColor::colorWithRed_green_blue_alpha(54 / 255.0, 138 / 255.0, 217 / 255.0, 1); }
    UIColorRef boxColor() const { return UIColor::colorWithWhite_alpha(178 / 255.0, 1); }
    UIFontRef MiniDayNumberFont() const { return UIFont::systemFontOfSize(13); }
    UIFontRef MiniDayFont() const { return UIFont::systemFontOfSize(11); }
    // Right aligned, clipping; made once.
    static std::shared_ptr<NSParagraphStyle> defaultParagraphStyle();

    bool beginTrackingWithTouch_withEvent(UITouch* touch, UIEvent* event) override;
    bool continueTrackingWithTouch_withEvent(UITouch* touch, UIEvent* event) override;
    void endTrackingWithTouch_withEvent(UITouch* touch, UIEvent* event) override;
    void cancelTrackingWithEvent(UIEvent* event) override;
    void drawRect(CGRect rect) override;

private:
    void localeChanged() { setNeedsDisplay(); }
    void significantTimeChange();

    std::weak_ptr<QVCalendarMiniMonthViewDelegate> delegate_;
    CFGregorianDate displayedDate_{};
    CFGregorianDate displayedMonth_{0, 0, 0, 0, 0, 0};
    CFGregorianDate today_;
    int currentStartIndex_ = 0;
    int touchDate_ = -1;
    int rowsNeeded_ = 0;
    bool maskTouches_ = false;
};
using QVCalendarMiniMonthViewRef = std::shared_ptr<QVCalendarMiniMonthView>;
