/*
 * Builds the tablet calendar's header views and keeps its scrolling on one axis. New groups drop
 * the cached header texts. As a column comes into view, the collection view asks for its header,
 * which is dequeued and filled from the column's group and those texts, formatted on first use.
 * Dragging runs through a small state machine: the start of a drag records the offset, the first
 * scroll step picks the axis, later steps undo movement on the other one, and the end of
 * deceleration releases the lock. Scrolling to the current week from code releases it too, since
 * that move may need both axes.
 */
#include "CalendarCollectionView_iPad.h"

#include <cmath>
#include <string>

#include "Foundation/NSCalendar.h"
#include "Foundation/NSString.h"
#include "ObjC/ObjCClass.h"
#include "UIColor+PJTheme.h"
#include "UIKit/UIFont.h"
#include "Utilities/QVGeometry.h"

// The accessibility layer reads the header's date by name, and finds the calendar's cells by the
// list's class name.
OBJC_REGISTER_CLASS(CalendarHeader_iPad, UICollectionReusableView)
    .property("date", [](const CalendarHeader_iPad& v) { return v.date() ? Value(*v.date()) : Value(); });
OBJC_REGISTER_CLASS(CalendarCollectionView_iPad, CalendarCollectionView);

CalendarHeader_iPad::CalendarHeader_iPad(CGRect frame) : UICollectionReusableView(frame) {
    // As tall as the layout's kHeaderHeight, as is the day number's label; a change to that
    // constant has to be repeated here.
    line_ = std::make_shared<UIView>(CGRectMake(0, 0, QVRoundToPixel(0.5), 41));
    line_->setBackgroundColor(UIColor::colorWithWhite_alpha(0.3, 1));
    addSubview(line_);
    // The labels are as tall as their fonts' lines, so no glyph is cut off.
    dayOfWeekLabel_ = std::make_shared<UILabel>(CGRectMake(12, 5, 40, 15));
    // The weekday fills 5 to 20 and the month 21 to 36, so the pair leaves 5 points free at the
    // top and at the bottom of the 41. Both end at x = 52, clear of the day number, which starts
    // at 65.
    monthLabel_ = std::make_shared<UILabel>(CGRectMake(12, 21, 40, 15));
    for (const auto& label : {dayOfWeekLabel_, monthLabel_}) {
        label->setFont(UIFont::boldSystemFontOfSize(12));
        addSubview(label);
    }
    dayOfMonthLabel_ = std::make_shared<UILabel>(CGRectMake(65, 0, 60, 41));
    dayOfMonthLabel_->setFont(UIFont::boldSystemFontOfSize(36));
    dayOfMonthLabel_->setTextAlignment(NSTextAlignmentRight);
    addSubview(dayOfMonthLabel_);
    // Gives the background and all three labels their colours, so the labels must exist by now.
    setThisWeek(false);
}

// Sets every colour for both cases, because a reused header may come from the current week's
// column and has to lose its tint as well as gain it.
void CalendarHeader_iPad::setThisWeek(bool thisWeek) {
    thisWeek_ = thisWeek;
    setBackgroundColor(thisWeek ? UIColor_PJTheme::backgroundColorForHeaderThisWeek() : UIColor_PJTheme::backgroundColorForHeader());
    const auto dayColor = thisWeek ? UIColor_PJTheme::colorForMainText() : UIColor_PJTheme::colorForDayText();
    dayOfWeekLabel_->setTextColor(dayColor);
    dayOfMonthLabel_->setTextColor(dayColor);
    monthLabel_->setTextColor(thisWeek ? UIColor_PJTheme::colorForMonthTextThisWeek() : UIColor_PJTheme::colorForMonthText());
}

CalendarCollectionView_iPad::CalendarCollectionView_iPad(CGRect frame)
    : CalendarCollectionView(frame, std::make_shared<CalendarCollectionViewLayout_iPad>()) {
    // The kind and identifier must match those used when dequeuing a header below.
    registerClass_forSupplementaryViewOfKind_withReuseIdentifier<CalendarHeader_iPad>(UICollectionElementKindSectionHeader,
                                                                                      kHeaderIdentifier);
    dayFormatter_ = std::make_shared<NSDateFormatter>();
    dayFormatter_->setDateFormat("EEE");
    monthFormatter_ = std::make_shared<NSDateFormatter>();
    monthFormatter_->setDateFormat("MMM");
    // Made once, like the formatters: making a calendar is costly, and a header is configured each
    // time its column scrolls into view.
    calendar_ = NSCalendar::currentCalendar();
}

// The group is looked up by section alone. A section without a group gets its header back without
// being filled in.
UICollectionReusableViewRef CalendarCollectionView_iPad::collectionView_viewForSupplementaryElementOfKind_atIndexPath(
    UICollectionView*, const std::string& kind, const NSIndexPath& path) {
    auto header = std::dynamic_pointer_cast<CalendarHeader_iPad>(
        dequeueReusableSupplementaryViewOfKind_withReuseIdentifier_forIndexPath(kind, kHeaderIdentifier, path));
    const auto* group = sectonDataForIndexPath(path.section);
    if (!header || !group) return header;
    const HeaderTexts& texts = headerTextsForSection(path.section, *group);
    header->dayOfMonthLabel()->setText(texts.dayOfMonth);
    header->dayOfWeekLabel()->setText(texts.dayOfWeek);
    header->monthLabel()->setText(texts.month);
    header->setDate(group->date);
    // Called for every column, not just the current one, so that a reused header drops its old
    // state.
    header->setThisWeek(path.section == thisWeekIndex());
    return header;
}

void CalendarCollectionView_iPad::setCalendarGroups(CalendarGroups groups) {
    // Emptied before the base class takes the groups, so a header requested during that call can't
    // get the previous list's texts. It also makes the next lookup size the cache for the new
    // number of groups.
    headerTexts_.clear();
    CalendarCollectionView::setCalendarGroups(std::move(groups));
}

// Formatting dates is costly, and a header is configured again each time its column scrolls into
// view: each column's texts are made once per list of groups.
const CalendarCollectionView_iPad::HeaderTexts& CalendarCollectionView_iPad::headerTextsForSection(int64_t section,
                                                                                                   const CalendarGroup& group) {
    // The section must be a valid index into the current groups, which the caller ensures by
    // finding its group first. The cache grows to full size on the first request, so later ones
    // don't move its entries, and the returned reference holds until the groups are replaced.
    const auto index = static_cast<size_t>(section);
    if (headerTexts_.size() <= index) headerTexts_.resize(calendarGroups().size());
    auto& texts = headerTexts_[index];
    if (!texts) {
        texts = HeaderTexts{std::to_string(calendar_->component_fromDate(NSCalendarUnitDay, group.date)),
                            NSString::uppercaseString(dayFormatter_->stringFromDate(group.date)),
                            NSString::uppercaseString(monthFormatter_->stringFromDate(group.date))};
    }
    return *texts;
}

// Works from the place of the first poster in the current week's column; with no groups, or no
// such poster, the scroll position stays as it is.
void CalendarCollectionView_iPad::scrollToThisWeek(bool animated) {
    // Brings the layout up to date before the poster's frame is read from it.
    layoutIfNeeded();
    if (calendarGroups().empty()) return;
    auto item = layoutAttributesForItemAtIndexPath(NSIndexPath::indexPathForItem_inSection(0, thisWeekIndex()));
    if (!item) return;
    // A lock left by a drag would make scrollViewDidScroll put one axis back during this move.
    scrollDirection_ = None;
    const CGFloat column = calendarLayout()->widthForSection();
    // Taking kItemLeft off the poster's x gives the column's left edge, and half the spare width
    // goes before it: with bounds 768 wide and a column of 200, the column starts 284 points in.
    // Vertically, a poster at kFirstItemTop gives 56 - 41 - 15 = 0, less the top inset, which is
    // the content's top.
    setContentOffset_animated(
        CGPointMake(item->frame().origin.x - (bounds().size.width - column) / 2 - CalendarCollectionViewLayout_iPad::kItemLeft,
                    item->frame().origin.y - contentInset().top - CalendarCollectionViewLayout_iPad::kHeaderHeight - 15),
        animated);
}

void CalendarCollectionView_iPad::scrollViewWillBeginDragging(UIScrollView* view) {
    CalendarCollectionView::scrollViewWillBeginDragging(view);
    scrollStartPosition_ = contentOffset();
    scrollDirection_ = Undecided;
}

// The axis is chosen once per drag, at its first scroll step. From a start of (100, 50), a step to
// (103, 58) has dx 3 and dy 8, so it is Vertical and the content goes back to (100, 58). A tie
// counts as Horizontal.
void CalendarCollectionView_iPad::scrollViewDidScroll(UIScrollView* view) {
    CalendarCollectionView::scrollViewDidScroll(view);
    const CGPoint offset = contentOffset();
    if (scrollDirection_ == Undecided) {
        const CGFloat dx = std::fabs(scrollStartPosition_.x - offset.x), dy = std::fabs(scrollStartPosition_.y - offset.y);
        scrollDirection_ = dx < dy ? Vertical : Horizontal;
    }
    // Corrects only when the locked axis has really moved, so a scroll notice caused by the
    // correction itself finds nothing left to do.
    if (scrollDirection_ == Vertical && offset.x != scrollStartPosition_.x)
        setContentOffset(CGPointMake(scrollStartPosition_.x, offset.y));
    else if (scrollDirection_ == Horizontal && offset.y != scrollStartPosition_.y)
        setContentOffset(CGPointMake(offset.x, scrollStartPosition_.y));
}

void CalendarCollectionView_iPad::scrollViewDidEndDecelerating(UIScrollView* view) {
    CalendarCollectionView::scrollViewDidEndDecelerating(view);
    scrollDirection_ = None;
}
