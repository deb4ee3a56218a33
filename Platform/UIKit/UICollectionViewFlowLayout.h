#pragma once

#include <optional>

#include "UIKit/UICollectionViewLayout.h"
#include "UIKit/UIScrollView.h"

class UICollectionViewLayout;

enum UICollectionViewScrollDirection {
    UICollectionViewScrollDirectionVertical,
    UICollectionViewScrollDirectionHorizontal,
};

// Lines of items: rows that stack downwards (vertical scrolling) or columns that stack to the right
// (horizontal scrolling), each section after its header and inside its insets, then its footer.
// A line takes items while they fit with the minimum inter-item spacing; the extra room of a full
// line is shared among its gaps (so full lines reach both edges); a section's last line keeps the
// gaps of the line before it (so equal items stay in columns), and a lone item starts at the inset.
// Items are centred across the thickness of their line.
// Sizes, spacings, insets and header/footer sizes come from the delegate when it answers
// (UICollectionViewDelegateFlowLayout), else from the properties.
class UICollectionViewFlowLayout : public UICollectionViewLayout {
public:
    UICollectionViewScrollDirection scrollDirection() const { return direction_; }
    void setScrollDirection(UICollectionViewScrollDirection d);
    CGSize itemSize() const { return itemSize_; }
    void setItemSize(CGSize s);
    // Stored only: items take itemSize or the delegate's size.
    CGSize estimatedItemSize() const { return estimatedItemSize_; }
    void setEstimatedItemSize(CGSize s) { estimatedItemSize_ = s; }
    CGFloat minimumLineSpacing() const { return lineSpacing_; }
    void setMinimumLineSpacing(CGFloat s);
    CGFloat minimumInteritemSpacing() const { return interitemSpacing_; }
    void setMinimumInteritemSpacing(CGFloat s);
    UIEdgeInsets sectionInset() const { return sectionInset_; }
    void setSectionInset(UIEdgeInsets i);
    // Only the height (vertical) or width (horizontal) counts; the header spans the other way.
    CGSize headerReferenceSize() const { return headerSize_; }
    void setHeaderReferenceSize(CGSize s);
    CGSize footerReferenceSize() const { return footerSize_; }
    void setFooterReferenceSize(CGSize s);

    void prepareLayout() override;
    CGSize collectionViewContentSize() const override { return contentSize_; }
    std::vector<UICollectionViewLayoutAttributesRef> layoutAttributesForElementsInRect(CGRect rect) const override;
    UICollectionViewLayoutAttributesRef layoutAttributesForItemAtIndexPath(const NSIndexPath& path) const override;
    UICollectionViewLayoutAttributesRef layoutAttributesForSupplementaryViewOfKind_atIndexPath(
        const std::string& kind, const NSIndexPath& path) const override;
    // Yes when the size across the scrolling direction changes.
    bool shouldInvalidateLayoutForBoundsChange(CGRect newBounds) const override;

private:
    struct Line {
        int64_t first = 0, count = 0;
        CGFloat start = 0, end = 0; // along the scrolling direction
    };
    struct Section {
        CGFloat start = 0, end = 0; // along the scrolling direction, header to footer
        UICollectionViewLayoutAttributesRef header, footer;
        std::vector<UICollectionViewLayoutAttributesRef> items;
        std::vector<Line> lines;
    };
    void appendElementsInSection(const Section& s, CGRect rect, std::vector<UICollectionViewLayoutAttributesRef>& out) const;

    UICollectionViewScrollDirection direction_ = UICollectionViewScrollDirectionVertical;
    CGSize itemSize_{50, 50}, estimatedItemSize_{0, 0};
    CGFloat lineSpacing_ = 10, interitemSpacing_ = 10;
    UIEdgeInsets sectionInset_{};
    CGSize headerSize_{0, 0}, footerSize_{0, 0};

    std::vector<Section> sections_;
    CGSize contentSize_{};
    CGSize preparedSize_{}; // the collection view's size the layout was prepared for
};
using UICollectionViewFlowLayoutRef = std::shared_ptr<UICollectionViewFlowLayout>;
