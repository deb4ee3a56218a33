/*
 * Breaks the items of each section into lines and stores their attributes with the extent of every
 * section and line, so rectangle queries can binary-search to the first hit. prepareLayout fills
 * sections_, contentSize_ and preparedSize_, and the queries only read them; before it has run
 * they find nothing. A setter stores its value and invalidates, so the old results stay in place
 * until prepareLayout runs again. Queries return the stored attribute objects themselves, so
 * changing one changes the layout's own copy.
 */
#include "UIKit/UICollectionViewFlowLayout.h"

#include <algorithm>
#include <cmath>

#include "ObjC/ObjCClass.h"
#include "UIKit/UICollectionView.h"

OBJC_REGISTER_CLASS(UICollectionViewFlowLayout, UICollectionViewLayout);

// Like the other setters here, this invalidates even when the value is the same as before.
void UICollectionViewFlowLayout::setScrollDirection(UICollectionViewScrollDirection d) {
    direction_ = d;
    invalidateLayout();
}
void UICollectionViewFlowLayout::setItemSize(CGSize s) {
    itemSize_ = s;
    invalidateLayout();
}
void UICollectionViewFlowLayout::setMinimumLineSpacing(CGFloat s) {
    lineSpacing_ = s;
    invalidateLayout();
}
void UICollectionViewFlowLayout::setMinimumInteritemSpacing(CGFloat s) {
    interitemSpacing_ = s;
    invalidateLayout();
}
void UICollectionViewFlowLayout::setSectionInset(UIEdgeInsets i) {
    sectionInset_ = i;
    invalidateLayout();
}
void UICollectionViewFlowLayout::setHeaderReferenceSize(CGSize s) {
    headerSize_ = s;
    invalidateLayout();
}
void UICollectionViewFlowLayout::setFooterReferenceSize(CGSize s) {
    footerSize_ = s;
    invalidateLayout();
}

// Works in flow space: "across" is the direction items line up in (x when scrolling vertically),
// "along" the direction lines stack in (the scrolling direction).
void UICollectionViewFlowLayout::prepareLayout() {
    // Cleared before the collection view is looked up, so a layout without one has no elements and
    // a zero content size.
    sections_.clear();
    contentSize_ = {0, 0};
    UICollectionView* cv = collectionView();
    if (!cv) return;
    const bool vertical = direction_ == UICollectionViewScrollDirectionVertical;
    const CGRect b = cv->bounds();
    const UIEdgeInsets ci = cv->contentInset();
    preparedSize_ = b.size;
    // The space across, with the content inset taken off: a width of 320 with insets of 10 on both
    // sides leaves 300. Insets larger than the bounds give 0, not a negative room.
    const CGFloat room = std::max<CGFloat>(0, vertical ? b.size.width - ci.left - ci.right : b.size.height - ci.top - ci.bottom);
    // The cast gives null for a delegate of another type, and then the properties decide
    // everything. With a flow delegate the fallback is per value: an empty optional from one
    // method replaces that value alone.
    auto flowDelegate = std::dynamic_pointer_cast<UICollectionViewDelegateFlowLayout>(cv->delegate());
    auto* d = flowDelegate.get();
    // Turns flow space into real coordinates: (0, 40, 300, 20) becomes x 0, y 40, 300 by 20 when
    // vertical, and x 40, y 0, 20 by 300 when horizontal.
    auto rect = [vertical](CGFloat across, CGFloat along, CGFloat acrossSize, CGFloat alongSize) {
        return vertical ? CGRectMake(across, along, acrossSize, alongSize) : CGRectMake(along, across, alongSize, acrossSize);
    };

    const int64_t sectionCount = cv->numberOfSections();
    sections_.resize(size_t(sectionCount));
    CGFloat along = 0;
    for (int64_t s = 0; s < sectionCount; ++s) {
        Section& sec = sections_[size_t(s)];
        sec.start = along;
        const UIEdgeInsets in = d ? d->collectionView_layout_insetForSectionAtIndex(cv, this, s).value_or(sectionInset_) : sectionInset_;
        const CGFloat lineSpacing = d ? d->collectionView_layout_minimumLineSpacingForSectionAtIndex(cv, this, s).value_or(lineSpacing_) : lineSpacing_;
        const CGFloat itemSpacing = d ? d->collectionView_layout_minimumInteritemSpacingForSectionAtIndex(cv, this, s).value_or(interitemSpacing_) : interitemSpacing_;
        const CGSize header = d ? d->collectionView_layout_referenceSizeForHeaderInSection(cv, this, s).value_or(headerSize_) : headerSize_;
        const CGSize footer = d ? d->collectionView_layout_referenceSizeForFooterInSection(cv, this, s).value_or(footerSize_) : footerSize_;
        const CGFloat headerExtent = vertical ? header.height : header.width;
        const CGFloat footerExtent = vertical ? footer.height : footer.width;
        // Without a positive extent no attributes are made, and the null header is what the
        // queries test for. The header takes the full room because the section inset applies to
        // the items only.
        if (headerExtent > 0) {
            sec.header = UICollectionViewLayoutAttributes::layoutAttributesForSupplementaryViewOfKind_withIndexPath(
                UICollectionElementKindSectionHeader, {s, 0});
            sec.header->setFrame(rect(0, along, room, headerExtent));
            along += headerExtent;
        }
        const CGFloat startIn = vertical ? in.left : in.top, endIn = vertical ? in.right : in.bottom;
        const CGFloat beforeIn = vertical ? in.top : in.left, afterIn = vertical ? in.bottom : in.right;
        const CGFloat lineRoom = std::max<CGFloat>(0, room - startIn - endIn);
        // Added even when the section has no items, so an empty section still takes up its insets,
        // header and footer.
        along += beforeIn;

        const int64_t count = cv->numberOfItemsInSection(s);
        sec.items.reserve(size_t(count));
        // Sizes are collected first because the line loop reads them repeatedly: to measure, to
        // place, and again for an item that was pushed to the next line.
        std::vector<CGSize> sizes(static_cast<size_t>(count));
        for (int64_t i = 0; i < count; ++i) {
            CGSize size = d ? d->collectionView_layout_sizeForItemAtIndexPath(cv, this, {s, i}).value_or(itemSize_) : itemSize_;
            // A negative size would make a line shrink as items are added, and setFrame would
            // standardize the frame to another position.
            size.width = std::max<CGFloat>(0, size.width);
            size.height = std::max<CGFloat>(0, size.height);
            sizes[size_t(i)] = size;
        }
        auto acrossOf = [vertical](CGSize z) { return vertical ? z.width : z.height; };
        auto alongOf = [vertical](CGSize z) { return vertical ? z.height : z.width; };
        // Starting from the minimum means a section with a single line is packed at the minimum
        // spacing and not spread out.
        CGFloat previousGap = itemSpacing;
        int64_t i = 0;
        bool firstLine = true;
        while (i < count) {
            // Take items while they fit (always at least one).
            int64_t n = 0;
            CGFloat used = 0, thickness = 0;
            while (i + n < count) {
                const CGFloat w = acrossOf(sizes[size_t(i + n)]);
                const CGFloat next = n == 0 ? w : used + itemSpacing + w;
                // The first item is taken whatever its size, so an item wider than the line gets
                // its own line and the outer loop still advances. The small tolerance keeps
                // rounding errors from pushing out an item that fits exactly.
                if (n > 0 && next > lineRoom + 1e-6) break;
                used = next;
                thickness = std::max(thickness, alongOf(sizes[size_t(i + n)]));
                ++n;
            }
            if (!firstLine) along += lineSpacing;
            firstLine = false;
            const bool last = i + n == count;
            CGFloat gap = itemSpacing;
            // With a room of 300, items 90 wide and spacing 5, three items use 280, so the gap is
            // 5 + 20 / 2 = 15 and they start at 0, 105 and 210. A last line of two could stretch
            // to 120 but keeps 15, matching the columns.
            if (n > 1 && !last) gap = itemSpacing + (lineRoom - used) / CGFloat(n - 1);
            // The last line keeps the gaps of the line before it, so equal items stay in columns.
            else if (n > 1) gap = std::min(previousGap, itemSpacing + std::max<CGFloat>(0, lineRoom - used) / CGFloat(n - 1));
            // A line with one item has no gap, so it leaves the value of the latest line with
            // several items.
            if (n > 1) previousGap = gap;
            CGFloat across = startIn;
            for (int64_t k = 0; k < n; ++k) {
                const CGSize z = sizes[size_t(i + k)];
                auto a = UICollectionViewLayoutAttributes::layoutAttributesForCellWithIndexPath({s, i + k});
                a->setFrame(rect(across, along + (thickness - alongOf(z)) / 2, acrossOf(z), alongOf(z)));
                sec.items.push_back(std::move(a));
                across += acrossOf(z) + gap;
            }
            // Lines are stored in stacking order, which the binary search in
            // appendElementsInSection relies on.
            sec.lines.push_back({i, n, along, along + thickness});
            along += thickness;
            i += n;
        }
        along += afterIn;
        if (footerExtent > 0) {
            sec.footer = UICollectionViewLayoutAttributes::layoutAttributesForSupplementaryViewOfKind_withIndexPath(
                UICollectionElementKindSectionFooter, {s, 0});
            sec.footer->setFrame(rect(0, along, room, footerExtent));
            along += footerExtent;
        }
        sec.end = along;
    }
    // The size across is the room, not the bounds, so adding the content insets back gives the
    // bounds again.
    contentSize_ = vertical ? CGSize{room, along} : CGSize{along, room};
}

// Appends the header, then items, then the footer, to a list shared by all visited sections. The
// header and footer are not part of lines, so they are tested separately.
void UICollectionViewFlowLayout::appendElementsInSection(const Section& s, CGRect r,
                                                         std::vector<UICollectionViewLayoutAttributesRef>& out) const {
    const bool vertical = direction_ == UICollectionViewScrollDirectionVertical;
    const CGFloat lo = vertical ? r.origin.y : r.origin.x;
    const CGFloat hi = vertical ? CGRectGetMaxY(r) : CGRectGetMaxX(r);
    if (s.header && s.header->frameIntersectsRect(r)) out.push_back(s.header);
    // The first line ending after the rectangle's start.
    auto line = std::upper_bound(s.lines.begin(), s.lines.end(), lo, [](CGFloat y, const Line& l) { return y < l.end; });
    for (; line != s.lines.end() && line->start < hi; ++line) {
        for (int64_t k = line->first; k < line->first + line->count; ++k) {
            const auto& a = s.items[size_t(k)];
            // A line inside the range can still hold items outside the rectangle, either across or
            // because they are thinner than the line.
            if (a->frameIntersectsRect(r)) out.push_back(a);
        }
    }
    if (s.footer && s.footer->frameIntersectsRect(r)) out.push_back(s.footer);
}

std::vector<UICollectionViewLayoutAttributesRef> UICollectionViewFlowLayout::layoutAttributesForElementsInRect(CGRect r) const {
    std::vector<UICollectionViewLayoutAttributesRef> out;
    out.reserve(32);
    // The range below and frameIntersectsRect both need a non-negative width and height.
    r = CGRectStandardize(r);
    const bool vertical = direction_ == UICollectionViewScrollDirectionVertical;
    const CGFloat lo = vertical ? r.origin.y : r.origin.x;
    const CGFloat hi = vertical ? CGRectGetMaxY(r) : CGRectGetMaxX(r);
    // A section that ends exactly at the rectangle's start is skipped: with ends at 100 and 250, a
    // start of 100 finds the second.
    auto s = std::upper_bound(sections_.begin(), sections_.end(), lo, [](CGFloat y, const Section& sec) { return y < sec.end; });
    for (; s != sections_.end() && s->start < hi; ++s) appendElementsInSection(*s, r, out);
    return out;
}

UICollectionViewLayoutAttributesRef UICollectionViewFlowLayout::layoutAttributesForItemAtIndexPath(const NSIndexPath& p) const {
    if (p.section < 0 || p.section >= int64_t(sections_.size())) return nullptr;
    const auto& items = sections_[size_t(p.section)].items;
    if (p.row < 0 || p.row >= int64_t(items.size())) return nullptr;
    return items[size_t(p.row)];
}

UICollectionViewLayoutAttributesRef UICollectionViewFlowLayout::layoutAttributesForSupplementaryViewOfKind_atIndexPath(
    const std::string& kind, const NSIndexPath& p) const {
    // Only the section of the path matters; the row is ignored. The result is also null for a
    // header or footer that was given no extent.
    if (p.section < 0 || p.section >= int64_t(sections_.size())) return nullptr;
    const Section& s = sections_[size_t(p.section)];
    if (kind == UICollectionElementKindSectionHeader) return s.header;
    if (kind == UICollectionElementKindSectionFooter) return s.footer;
    return nullptr;
}

// Scrolling moves only the origin, and line breaks depend only on the size across, so neither
// scrolling nor growth along the scrolling direction asks for a new layout.
bool UICollectionViewFlowLayout::shouldInvalidateLayoutForBoundsChange(CGRect newBounds) const {
    return direction_ == UICollectionViewScrollDirectionVertical ? newBounds.size.width != preparedSize_.width
                                                                 : newBounds.size.height != preparedSize_.height;
}
