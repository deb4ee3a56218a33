#pragma once

#include <memory>
#include <vector>

#include "MovieSummaryCollectionViewTypes.h"
#include "UIKit/UICollectionViewCell.h"
#include "UIKit/UICollectionViewLayout.h"

class CalendarCollectionView;

// The hairline at the left of each date column.
class SeparatorDecoratorView : public UICollectionReusableView {
public:
    explicit SeparatorDecoratorView(CGRect frame = CGRectZero);
};

// The tint behind the current week's column.
class ThisWeekBackgroundDecoratorView : public UICollectionReusableView {
public:
    explicit ThisWeekBackgroundDecoratorView(CGRect frame = CGRectZero);
};

// The tablet calendar's columns: one column per date, its posters stacked under a header row that
// stays at the top edge while the content scrolls down (the layout is invalidated at every bounds
// change). Each column has a separator at its left, and the current week's column a tinted
// background; both reach 500 points beyond the content so that bouncing shows no gap.
class CalendarCollectionViewLayout_iPad : public UICollectionViewLayout {
public:
    static constexpr const char* kSeparatorKind = "Separator";
    static constexpr const char* kBackgroundKind = "Background";
    static constexpr CGFloat kHeaderHeight = 41;
    static constexpr CGFloat kFirstItemTop = 56;
    static constexpr CGFloat kItemLeft = 12;
    static constexpr CGFloat kColumnPadding = 24;
    static constexpr CGFloat kRowGap = 15;
    static constexpr CGFloat kDecorationOverhang = 500;

    CalendarCollectionViewLayout_iPad();

    CalendarCollectionView* calendarCollectionView() const;
    MovieSummaryCollectionViewStyle style() const;
    MovieSummaryCollectionViewOptions options() const;
    CGFloat widthForPoster() const { return posterSize_.width; }
    CGFloat heightForPoster() const { return posterSize_.height; }
    // The column pitch and the row pitch.
    CGFloat widthForSection() const { return widthForPoster() + kColumnPadding; }
    CGFloat heightForItem() const { return heightForPoster() + kRowGap; }
    bool hasItemAtIndexPath(const NSIndexPath& path) const;

    // Reads the poster size, the counts and the content size once per invalidation (every scroll
    // step), so that answering the visible rectangle touches only what it shows.
    void prepareLayout() override;
    CGSize collectionViewContentSize() const override { return contentSize_; }
    std::vector<UICollectionViewLayoutAttributesRef> layoutAttributesForElementsInRect(CGRect rect) const override;
    UICollectionViewLayoutAttributesRef layoutAttributesForItemAtIndexPath(const NSIndexPath& path) const override;
    UICollectionViewLayoutAttributesRef layoutAttributesForSupplementaryViewOfKind_atIndexPath(const std::string& kind,
                                                                                               const NSIndexPath& path) const override;
    UICollectionViewLayoutAttributesRef layoutAttributesForDecorationViewOfKind_atIndexPath(const std::string& kind,
                                                                                            const NSIndexPath& path) const override;
    bool shouldInvalidateLayoutForBoundsChange(CGRect) const override { return true; }

private:
    CGSize posterSize_{};
    CGSize contentSize_{};
    CGFloat viewHeight_ = 0;
    std::vector<int64_t> itemCounts_;
};
