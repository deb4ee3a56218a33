/*
 * Lays out a calendar as side-by-side columns, one per section, with the items stacked under a
 * header row. prepareLayout builds the attributes of every element once, in lists indexed by
 * section. Queries turn a rectangle into a span of columns and rows by division and hand out the
 * prepared objects instead of searching them. Headers are the exception to fixed frames: they are
 * moved to the current scroll position as they are handed out. The last shared answer is cached
 * and dropped at the next preparation.
 */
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
    // Null without a collection view or with one of another class; style and options then fall
    // back to their defaults.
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
    // The cached answer holds attributes of the previous preparation. If it stayed, an equal span
    // would bring the old objects back.
    shown_.reset();
    items_.clear();
    headers_.clear();
    separators_.clear();
    backgrounds_.clear();
    if (!view) {
        posterSize_ = contentSize_ = preparedSize_ = CGSizeZero;
        return;
    }
    posterSize_ = CGSizeMake(MovieSummaryCollectionViewCell::widthForStyle_inCollectionView(style(), *view),
                             MovieSummaryCollectionViewCell::heightForStyle_inCollectionView(style(), *view));
    const int64_t sections = view->numberOfSections();
    int64_t tallest = 0;
    for (int64_t s = 0; s < sections; ++s) {
        itemCounts_.push_back(view->numberOfItemsInSection(s));
        // The longest column sets the content height: columns of 3, 5 and 2 items make room for 5
        // rows plus the header.
        tallest = std::max(tallest, itemCounts_.back());
    }
    contentSize_ = CGSizeMake(static_cast<CGFloat>(sections) * widthForSection(),
                              static_cast<CGFloat>(tallest) * heightForItem() + kHeaderHeight);
    preparedSize_ = view->bounds().size;

    // The columns' lines and the week's tint follow the content, reaching past both of its ends by
    // the overhang so that a bounce shows no gap.
    const CGFloat decorationHeight = contentSize_.height + 2 * kDecorationOverhang;
    // An empty section still gets an entry, so items_, headers_, separators_ and backgrounds_ can
    // be indexed by the same section number.
    items_.resize(static_cast<size_t>(sections));
    for (int64_t s = 0; s < sections; ++s) {
        const CGFloat x = static_cast<CGFloat>(s) * widthForSection();
        auto& column = items_[static_cast<size_t>(s)];
        column.reserve(static_cast<size_t>(itemCounts_[static_cast<size_t>(s)]));
        for (int64_t item = 0; item < itemCounts_[static_cast<size_t>(s)]; ++item) {
            auto attributes = UICollectionViewLayoutAttributes::layoutAttributesForCellWithIndexPath(
                NSIndexPath::indexPathForItem_inSection(item, s));
            attributes->setFrame(CGRectMake(x + kItemLeft, static_cast<CGFloat>(item) * heightForItem() + kFirstItemTop,
                                            widthForPoster(), heightForPoster()));
            column.push_back(std::move(attributes));
        }
        const NSIndexPath path = NSIndexPath::indexPathForItem_inSection(0, s);
        auto header = UICollectionViewLayoutAttributes::layoutAttributesForSupplementaryViewOfKind_withIndexPath(
            UICollectionElementKindSectionHeader, path);
        header->setFrame(CGRectMake(x, 0, widthForSection(), kHeaderHeight));
        // Items scroll under the header row, so it must stand above them.
        header->setZIndex(10);
        headers_.push_back(std::move(header));
        auto separator = UICollectionViewLayoutAttributes::layoutAttributesForDecorationViewOfKind_withIndexPath(kSeparatorKind, path);
        // Starting one overhang above the content and being two overhangs taller, the line ends
        // one overhang below it.
        separator->setFrame(CGRectMake(x, -kDecorationOverhang, QVRoundToPixel(0.5), decorationHeight));
        separators_.push_back(std::move(separator));
        // A background is prepared for each column, but appendElements hands out just the one of
        // the current week.
        auto background = UICollectionViewLayoutAttributes::layoutAttributesForDecorationViewOfKind_withIndexPath(kBackgroundKind, path);
        background->setFrame(CGRectMake(x, -kDecorationOverhang, widthForSection(), decorationHeight));
        background->setZIndex(-1);
        backgrounds_.push_back(std::move(background));
    }
}

bool CalendarCollectionViewLayout_iPad::shouldInvalidateLayoutForBoundsChange(CGRect newBounds) const {
    // Scrolling changes only the origin of the bounds and keeps the layout. A new size, as after a
    // rotation from 768 x 1024 to 1024 x 768, asks for a new preparation.
    return newBounds.size != preparedSize_;
}

bool CalendarCollectionViewLayout_iPad::hasItemAtIndexPath(const NSIndexPath& path) const {
    if (path.section < 0 || path.section >= static_cast<int64_t>(itemCounts_.size())) return false;
    return path.item() >= 0 && path.item() < itemCounts_[static_cast<size_t>(path.section)];
}

UICollectionViewLayoutAttributesRef CalendarCollectionViewLayout_iPad::layoutAttributesForItemAtIndexPath(
    const NSIndexPath& path) const {
    // itemCounts_ is filled before items_, so the section is checked against both before indexing.
    if (!hasItemAtIndexPath(path) || path.section >= static_cast<int64_t>(items_.size())) return nullptr;
    return items_[static_cast<size_t>(path.section)][static_cast<size_t>(path.item())];
}

UICollectionViewLayoutAttributesRef CalendarCollectionViewLayout_iPad::layoutAttributesForSupplementaryViewOfKind_atIndexPath(
    const std::string& kind, const NSIndexPath& path) const {
    auto* view = collectionView();
    if (!view || kind != UICollectionElementKindSectionHeader) return nullptr;
    // This is the top edge of what shows below the inset: at rest with an inset of 64 the offset
    // is -64 and the sum is 0.
    const CGFloat top = view->contentOffset().y + view->contentInset().top;
    if (path.section >= 0 && path.section < static_cast<int64_t>(headers_.size())) return headerAt(static_cast<size_t>(path.section), top);
    // A section that was not prepared gets a new header at the place its number implies; it is not
    // stored.
    auto attributes = UICollectionViewLayoutAttributes::layoutAttributesForSupplementaryViewOfKind_withIndexPath(kind, path);
    attributes->setFrame(CGRectMake(static_cast<CGFloat>(path.section) * widthForSection(), top, widthForSection(), kHeaderHeight));
    attributes->setZIndex(10);
    return attributes;
}

// The header row rides at the top edge of what shows: a prepared header is moved to the scroll
// position of the moment whenever it is handed out, so scrolling needs no new preparation; across
// a horizontal scroll it stays where it is.
const UICollectionViewLayoutAttributesRef& CalendarCollectionViewLayout_iPad::headerAt(size_t section, CGFloat top) const {
    const auto& header = headers_[section];
    // The attributes are shared, so the move is seen by whoever holds this header, including the
    // cached answer. The caller must pass a section below the size of headers_, as there is no
    // check here.
    if (header->frame().origin.y != top)
        header->setFrame(CGRectMake(static_cast<CGFloat>(section) * widthForSection(), top, widthForSection(), kHeaderHeight));
    return header;
}

UICollectionViewLayoutAttributesRef CalendarCollectionViewLayout_iPad::layoutAttributesForDecorationViewOfKind_atIndexPath(
    const std::string& kind, const NSIndexPath& path) const {
    // Separators and backgrounds are added in pairs, so one bounds check covers both lists.
    if (path.section < 0 || path.section >= static_cast<int64_t>(separators_.size())) return nullptr;
    if (kind == kSeparatorKind) return separators_[static_cast<size_t>(path.section)];
    if (kind == kBackgroundKind) return backgrounds_[static_cast<size_t>(path.section)];
    return nullptr;
}

// The section range excludes its end and the row range includes its last row. With columns 100
// wide, x from 150 to 350 gives floor(1.5) = 1 and ceil(3.5) = 4, so columns 1 to 3. With rows of
// 150, a stretch from 200 to 500 below the header gives rows 1 to 4.
CalendarCollectionViewLayout_iPad::Span CalendarCollectionViewLayout_iPad::spanOfRect(CGRect rect) const {
    Span span;
    const auto* view = calendarCollectionView();
    const CGFloat column = widthForSection(), row = heightForItem();
    if (!view || column <= 0 || row <= 0) return span;
    const CGSize content = collectionViewContentSize();
    // A negative origin moves to 0 while the size is kept, so the span may come out larger but
    // does not miss a column or row.
    const CGFloat x0 = std::max<CGFloat>(rect.origin.x, 0), y0 = std::max<CGFloat>(rect.origin.y, 0);
    span.firstSection = static_cast<int64_t>(std::floor(x0 / column));
    span.endSection = std::min(static_cast<int64_t>(std::ceil(std::min(x0 + rect.size.width, content.width) / column)),
                               static_cast<int64_t>(items_.size()));
    // Rows are counted from under the header row; a rectangle reaching above it starts at row 0.
    span.firstRow = std::max<int64_t>(static_cast<int64_t>(std::floor((y0 - kHeaderHeight) / row)), 0);
    span.lastRow = static_cast<int64_t>(std::ceil((std::min(y0 + rect.size.height, content.height) - kHeaderHeight) / row));
    span.thisWeek = view->thisWeekIndex();
    // Whatever misses the columns gives the same default span, without leftover row numbers. The
    // functions below recognise it by an end not above its start.
    if (span.endSection <= span.firstSection) span = Span{};
    return span;
}

void CalendarCollectionViewLayout_iPad::placeHeaders(const Span& span) const {
    if (span.endSection <= span.firstSection) return;
    // The view is not null here, because spanOfRect gives an empty span when there is none.
    const auto* view = collectionView();
    const CGFloat headerTop = view->contentOffset().y + view->contentInset().top;
    for (int64_t s = span.firstSection; s < span.endSection; ++s) headerAt(static_cast<size_t>(s), headerTop);
}

void CalendarCollectionViewLayout_iPad::appendElements(const Span& span, std::vector<UICollectionViewLayoutAttributesRef>& out) const {
    if (span.endSection <= span.firstSection) return;
    // Each column needs its rows, last - first + 1, and up to three more for header, separator and
    // background, hence the 4. The test keeps a negative count from turning into a huge unsigned
    // one.
    if (span.lastRow >= span.firstRow)
        out.reserve(out.size() + static_cast<size_t>((span.endSection - span.firstSection) * (span.lastRow - span.firstRow + 4)));
    for (int64_t s = span.firstSection; s < span.endSection; ++s) {
        const auto& items = items_[static_cast<size_t>(s)];
        // Columns differ in length, so a short one stops at its own end even when the span goes
        // further.
        for (int64_t r = span.firstRow; r <= span.lastRow && r < static_cast<int64_t>(items.size()); ++r)
            out.push_back(items[static_cast<size_t>(r)]);
        out.push_back(headers_[static_cast<size_t>(s)]);
        out.push_back(separators_[static_cast<size_t>(s)]);
        if (s == span.thisWeek) out.push_back(backgrounds_[static_cast<size_t>(s)]);
    }
}

std::vector<UICollectionViewLayoutAttributesRef> CalendarCollectionViewLayout_iPad::layoutAttributesForElementsInRect(
    CGRect rect) const {
    const Span span = spanOfRect(rect);
    // The vector returned below is new for each call, but the attributes in it are the prepared
    // ones.
    placeHeaders(span);
    std::vector<UICollectionViewLayoutAttributesRef> result;
    appendElements(span, result);
    return result;
}

std::shared_ptr<const std::vector<UICollectionViewLayoutAttributesRef>>
CalendarCollectionViewLayout_iPad::sharedLayoutAttributesForElementsInRect(CGRect rect) const {
    const Span span = spanOfRect(rect);
    // Headers are placed before the cache is consulted: a small vertical scroll can leave the span
    // equal while the header row must still move. The cached list holds the same header objects
    // and so shows the new position.
    placeHeaders(span);
    if (shown_ && span == shownSpan_) return shown_;
    // Refilled in place unless an earlier caller still holds it.
    if (!shown_ || shown_.use_count() > 1) shown_ = std::make_shared<std::vector<UICollectionViewLayoutAttributesRef>>();
    // Clearing keeps the vector's capacity, so refilling it while scrolling seldom needs new
    // memory.
    shown_->clear();
    appendElements(span, *shown_);
    shownSpan_ = span;
    return shown_;
}
