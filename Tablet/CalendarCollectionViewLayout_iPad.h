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
// stays at the top edge while the content scrolls down. Each column has a separator at its left, and
// the current week's column a tinted background; both reach 500 points beyond the content so that
// bouncing shows no gap.
//
// Scrolling does not invalidate the layout: the posters and decorations are placed once per
// preparation (new data, another size) and handed out as they are; only the header row moves, and its
// place is worked out from the scroll position whenever it is asked for. The collection view asks at
// every layout pass, which every scroll step starts.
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

    // Reads the poster size, the counts and the content size, and places every poster, separator
    // and tint, once per invalidation, so that a scroll step only looks up what it shows.
    void prepareLayout() override;
    CGSize collectionViewContentSize() const override { return contentSize_; }
    std::vector<UICollectionViewLayoutAttributesRef> layoutAttributesForElementsInRect(CGRect rect) const override;
    // The list made last while the rectangle spans the same columns and rows (and the current week
    // is the same): a horizontal scroll step within a column hands out the same list again.
    std::shared_ptr<const std::vector<UICollectionViewLayoutAttributesRef>>
    sharedLayoutAttributesForElementsInRect(CGRect rect) const override;
    UICollectionViewLayoutAttributesRef layoutAttributesForItemAtIndexPath(const NSIndexPath& path) const override;
    UICollectionViewLayoutAttributesRef layoutAttributesForSupplementaryViewOfKind_atIndexPath(const std::string& kind,
                                                                                               const NSIndexPath& path) const override;
    UICollectionViewLayoutAttributesRef layoutAttributesForDecorationViewOfKind_atIndexPath(const std::string& kind,
                                                                                            const NSIndexPath& path) const override;
    // Only a change of size: the header row follows the scroll position without it.
    bool shouldInvalidateLayoutForBoundsChange(CGRect newBounds) const override;

private:
    // The columns [firstSection, endSection) and rows [firstRow, lastRow] a rectangle meets, and
    // the current week's column; empty when nothing is placed.
    struct Span {
        int64_t firstSection = 0, endSection = 0, firstRow = 0, lastRow = -1, thisWeek = -1;
        bool operator==(const Span&) const = default;
    };
    Span spanOfRect(CGRect rect) const;
    // Moves the span's headers to the scroll position of the moment.
    void placeHeaders(const Span& span) const;
    void appendElements(const Span& span, std::vector<UICollectionViewLayoutAttributesRef>& out) const;
    const UICollectionViewLayoutAttributesRef& headerAt(size_t section, CGFloat top) const;

    CGSize posterSize_{};
    CGSize contentSize_{};
    CGSize preparedSize_{};
    std::vector<int64_t> itemCounts_;
    // Per section, as prepared: the posters top to bottom, the separator and the tint; and the
    // header, whose attributes the layout moves to the scroll position each time it hands them out.
    std::vector<std::vector<UICollectionViewLayoutAttributesRef>> items_;
    std::vector<UICollectionViewLayoutAttributesRef> headers_, separators_, backgrounds_;
    // The list handed out last and the span it covers; dropped by each preparation.
    mutable std::shared_ptr<std::vector<UICollectionViewLayoutAttributesRef>> shown_;
    mutable Span shownSpan_;
};
