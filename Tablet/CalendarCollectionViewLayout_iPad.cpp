#include "CalendarCollectionViewLayout_iPad.h"

#include <algorithm>
#include <cmath>

#include "CalendarCollectionView.h"
#include "MovieSummaryCollectionViewCell.h"
#include "ObjC/ObjCClass.h"
#include "UIColor+PJTheme.h"
#include "Utilities/QVGeometry.h"

OBJC_REGISTER_CLASS(SeparatorDecoratorView, UICollectionReusableView);
OBJC_REGISTER_CLASS(ThisWeekBackgroundDecoratorView, UICollectionReusableView);
OBJC_REGISTER_CLASS(CalendarCollectionViewLayout_iPad, UICollectionViewLayout);

SeparatorDecoratorView::SeparatorDecoratorView(CGRect frame) : UICollectionReusableView(frame) {
    setBackgroundColor(UIColor_PJTheme::colorForSeparator());
}

ThisWeekBackgroundDecoratorView::ThisWeekBackgroundDecoratorView(CGRect frame) : UICollectionReusableView(frame) {
    setBackgroundColor(UIColor_PJTheme::backgroundColorForDecoratorView());
}

CalendarCollectionViewLayout_iPad::CalendarCollectionViewLayout_iPad() {
    registerClass_forDecorationViewOfKind<SeparatorDecoratorView>(kSeparatorKind);
    registerClass_forDecorationViewOfKind<ThisWeekBackgroundDecoratorView>(kBackgroundKind);
}

CalendarCollectionView* CalendarCollectionViewLayout_iPad::calendarCollectionView() const {
    return dynamic_cast<CalendarCollectionView*>(collectionView());
}

MovieSummaryCollectionViewStyle CalendarCollectionViewLayout_iPad::style() const {
    const auto* view = calendarCollectionView();
    return view ? view->style() : MovieSummaryCollectionViewStyleCalendar;
}

MovieSummaryCollectionViewOptions CalendarCollectionViewLayout_iPad::options() const {
    const auto* view = calendarCollectionView();
    return view ? view->options() : 0;
}

void CalendarCollectionViewLayout_iPad::prepareLayout() {
    auto* view = collectionView();
    itemCounts_.clear();
    if (!view) {
        posterSize_ = contentSize_ = CGSizeZero;
        viewHeight_ = 0;
        return;
    }
    posterSize_ = CGSizeMake(MovieSummaryCollectionViewCell::widthForStyle_inCollectionView(style(), *view),
                             MovieSummaryCollectionViewCell::heightForStyle_inCollectionView(style(), *view));
    const int64_t sections = view->numberOfSections();
    int64_t tallest = 0;
    for (int64_t s = 0; s < sections; ++s) {
        itemCounts_.push_back(view->numberOfItemsInSection(s));
        tallest = std::max(tallest, itemCounts_.back());
    }
    contentSize_ = CGSizeMake(static_cast<CGFloat>(sections) * widthForSection(),
                              static_cast<CGFloat>(tallest) * heightForItem() + kHeaderHeight);
    viewHeight_ = view->bounds().size.height;
}

bool CalendarCollectionViewLayout_iPad::hasItemAtIndexPath(const NSIndexPath& path) const {
    if (path.section < 0 || path.section >= static_cast<int64_t>(itemCounts_.size())) return false;
    return path.item() >= 0 && path.item() < itemCounts_[static_cast<size_t>(path.section)];
}

UICollectionViewLayoutAttributesRef CalendarCollectionViewLayout_iPad::layoutAttributesForItemAtIndexPath(
    const NSIndexPath& path) const {
    if (!hasItemAtIndexPath(path)) return nullptr;
    auto attributes = UICollectionViewLayoutAttributes::layoutAttributesForCellWithIndexPath(path);
    attributes->setFrame(CGRectMake(static_cast<CGFloat>(path.section) * widthForSection() + kItemLeft,
                                    static_cast<CGFloat>(path.item()) * heightForItem() + kFirstItemTop, widthForPoster(),
                                    heightForPoster()));
    return attributes;
}

UICollectionViewLayoutAttributesRef CalendarCollectionViewLayout_iPad::layoutAttributesForSupplementaryViewOfKind_atIndexPath(
    const std::string& kind, const NSIndexPath& path) const {
    auto* view = collectionView();
    if (!view || kind != UICollectionElementKindSectionHeader) return nullptr;
    auto attributes = UICollectionViewLayoutAttributes::layoutAttributesForSupplementaryViewOfKind_withIndexPath(kind, path);
    // The header row rides at the top edge of what shows.
    attributes->setFrame(CGRectMake(static_cast<CGFloat>(path.section) * widthForSection(),
                                    view->contentOffset().y + view->contentInset().top, widthForSection(), kHeaderHeight));
    attributes->setZIndex(10);
    return attributes;
}

UICollectionViewLayoutAttributesRef CalendarCollectionViewLayout_iPad::layoutAttributesForDecorationViewOfKind_atIndexPath(
    const std::string& kind, const NSIndexPath& path) const {
    const CGFloat x = static_cast<CGFloat>(path.section) * widthForSection();
    // Down to the bottom of the view as well when the columns are shorter than it.
    const CGFloat height = std::max(contentSize_.height, viewHeight_) + 2 * kDecorationOverhang;
    auto attributes = UICollectionViewLayoutAttributes::layoutAttributesForDecorationViewOfKind_withIndexPath(kind, path);
    if (kind == kSeparatorKind) {
        attributes->setFrame(CGRectMake(x, -kDecorationOverhang, QVRoundToPixel(0.5), height));
    } else if (kind == kBackgroundKind) {
        attributes->setFrame(CGRectMake(x, -kDecorationOverhang, widthForSection(), height));
        attributes->setZIndex(-1);
    } else {
        return nullptr;
    }
    return attributes;
}

std::vector<UICollectionViewLayoutAttributesRef> CalendarCollectionViewLayout_iPad::layoutAttributesForElementsInRect(
    CGRect rect) const {
    std::vector<UICollectionViewLayoutAttributesRef> result;
    const auto* view = calendarCollectionView();
    const CGFloat column = widthForSection(), row = heightForItem();
    if (!view || column <= 0 || row <= 0) return result;
    const CGSize content = collectionViewContentSize();
    const CGFloat x0 = std::max<CGFloat>(rect.origin.x, 0), y0 = std::max<CGFloat>(rect.origin.y, 0);
    const auto firstSection = static_cast<int64_t>(std::floor(x0 / column));
    const auto endSection = static_cast<int64_t>(std::ceil(std::min(x0 + rect.size.width, content.width) / column));
    const auto firstRow = static_cast<int64_t>(std::floor((y0 - kHeaderHeight) / row));
    const auto lastRow = static_cast<int64_t>(std::ceil((std::min(y0 + rect.size.height, content.height) - kHeaderHeight) / row));
    for (int64_t s = firstSection; s < endSection; ++s) {
        for (int64_t r = std::max<int64_t>(firstRow, 0); r <= lastRow; ++r) {
            auto item = layoutAttributesForItemAtIndexPath(NSIndexPath::indexPathForItem_inSection(r, s));
            if (!item) break;
            result.push_back(std::move(item));
        }
        const NSIndexPath path = NSIndexPath::indexPathForItem_inSection(0, s);
        result.push_back(layoutAttributesForSupplementaryViewOfKind_atIndexPath(UICollectionElementKindSectionHeader, path));
        result.push_back(layoutAttributesForDecorationViewOfKind_atIndexPath(kSeparatorKind, path));
        if (s == view->thisWeekIndex()) result.push_back(layoutAttributesForDecorationViewOfKind_atIndexPath(kBackgroundKind, path));
    }
    return result;
}
