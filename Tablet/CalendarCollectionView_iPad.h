#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CalendarCollectionView.h"
#include "CalendarCollectionViewLayout_iPad.h"
#include "Foundation/NSCalendar.h"
#include "Foundation/NSDateFormatter.h"
#include "UIKit/UICollectionViewCell.h"
#include "UIKit/UILabel.h"

// A date column's header on the tablet: weekday and month over each other, the day of the month
// large on the right; tinted for the current week.
class CalendarHeader_iPad : public UICollectionReusableView {
public:
    explicit CalendarHeader_iPad(CGRect frame = CGRectZero);

    const std::shared_ptr<UILabel>& dayOfWeekLabel() const { return dayOfWeekLabel_; }
    const std::shared_ptr<UILabel>& monthLabel() const { return monthLabel_; }
    const std::shared_ptr<UILabel>& dayOfMonthLabel() const { return dayOfMonthLabel_; }
    // The column's date; read by name by the accessibility layer.
    const std::optional<NSDate>& date() const { return date_; }
    void setDate(std::optional<NSDate> date) { date_ = date; }
    bool isThisWeek() const { return thisWeek_; }
    void setThisWeek(bool thisWeek);

private:
    std::shared_ptr<UILabel> dayOfWeekLabel_, monthLabel_, dayOfMonthLabel_;
    std::shared_ptr<UIView> line_;
    std::optional<NSDate> date_;
    bool thisWeek_ = false;
};

// The tablet's release calendar: side-by-side date columns that scroll both ways, with a sticky
// header row. A drag moves along one axis only, the one it first moved most along, until the
// scrolling stops.
class CalendarCollectionView_iPad : public CalendarCollectionView {
public:
    static constexpr const char* kHeaderIdentifier = "HeaderViewIdentifier";
    enum ScrollDirection : int { None = 0, Undecided = 1, Horizontal = 2, Vertical = 3 };

    explicit CalendarCollectionView_iPad(CGRect frame = CGRectZero);

    std::shared_ptr<CalendarCollectionViewLayout_iPad> calendarLayout() const {
        return std::static_pointer_cast<CalendarCollectionViewLayout_iPad>(collectionViewLayout());
    }
    CGPoint scrollStartPosition() const { return scrollStartPosition_; }
    int scrollDirection() const { return scrollDirection_; }
    const std::shared_ptr<NSDateFormatter>& dayFormatter() const { return dayFormatter_; }
    const std::shared_ptr<NSDateFormatter>& monthFormatter() const { return monthFormatter_; }

    // Centres the current week's column and shows the content from its top.
    void scrollToThisWeek(bool animated) override;
    void setCalendarGroups(CalendarGroups groups) override;

    void scrollViewWillBeginDragging(UIScrollView*) override;
    void scrollViewDidScroll(UIScrollView* view) override;
    void scrollViewDidEndDecelerating(UIScrollView* view) override;
    UICollectionReusableViewRef collectionView_viewForSupplementaryElementOfKind_atIndexPath(UICollectionView*,
                                                                                              const std::string& kind,
                                                                                              const NSIndexPath& path) override;

private:
    // A column's header texts, worked out the first time its column shows.
    struct HeaderTexts {
        std::string dayOfMonth, dayOfWeek, month;
    };
    const HeaderTexts& headerTextsForSection(int64_t section, const CalendarGroup& group);

    CGPoint scrollStartPosition_{};
    int scrollDirection_ = None;
    std::shared_ptr<NSDateFormatter> dayFormatter_, monthFormatter_;
    std::shared_ptr<NSCalendar> calendar_;
    std::vector<std::optional<HeaderTexts>> headerTexts_;  // per section, for the groups shown
};
