/*
 * Shows the release calendar as a list with a dated header above each section. The collection view
 * registers the header class when it is built, reports the header's size, and later dequeues a
 * header and fills in the date of the section's group. The header places its own lines at each
 * layout, since its size can change after it is made.
 */
#include "CalendarCollectionView_iPhone.h"

#include "ObjC/ObjCClass.h"
#include "UIColor+PJTheme.h"
#include "UIKit/UICollectionViewFlowLayout.h"
#include "UIKit/UIFont.h"
#include "Utilities/QVGeometry.h"

// The accessibility layer reads the header's label by name.
OBJC_REGISTER_CLASS(CalendarHeaderView, UICollectionReusableView)
    .property("label", [](const CalendarHeaderView& v) { return Value(std::static_pointer_cast<NSObject>(v.label())); });
OBJC_REGISTER_CLASS(CalendarCollectionView_iPhone, CalendarCollectionView);

CalendarHeaderView::CalendarHeaderView(CGRect frame) : UICollectionReusableView(frame) {
    topLine_ = std::make_shared<UIView>(CGRectZero);
    bottomLine_ = std::make_shared<UIView>(CGRectZero);
    for (const auto& line : {topLine_, bottomLine_}) {
        line->setBackgroundColor(UIColor_PJTheme::colorForSeparator());
        addSubview(line);
    }
    label_ = std::make_shared<UILabel>(CGRectMake(10, 12, 300, 20));
    label_->setFont(UIFont::systemFontOfSize(16));
    label_->setTextColor(UIColor_PJTheme::colorForMainText());
    addSubview(label_);
    // Gives the lines a first frame from the initial size; later passes correct them once the
    // collection view has sized the header.
    layoutSubviews();
}

void CalendarHeaderView::layoutSubviews() {
    UICollectionReusableView::layoutSubviews();
    // Views are made before the collection view sizes them: the lines follow the header's size.
    const CGSize size = bounds().size;
    const CGFloat hairline = QVRoundToPixel(0.5);
    topLine_->setFrame(CGRectMake(0, 0, size.width, hairline));
    bottomLine_->setFrame(CGRectMake(0, size.height, size.width, hairline));
}

CalendarCollectionView_iPhone::CalendarCollectionView_iPhone(CGRect frame) : CalendarCollectionView(frame) {
    // Inside a constructor this runs the class's own setStyle(), so the section inset is applied
    // from the start.
    setStyle(MovieSummaryCollectionViewStyleList);
    // Registration has to come before the first dequeue, and under the same identifier that the
    // dequeue uses.
    registerClass_forSupplementaryViewOfKind_withReuseIdentifier<CalendarHeaderView>(UICollectionElementKindSectionHeader,
                                                                                     kHeaderIdentifier);
    dateFormatter_ = std::make_shared<NSDateFormatter>();
    dateFormatter_->setDateFormat("EEE MMM d");
}

void CalendarCollectionView_iPhone::setStyle(MovieSummaryCollectionViewStyle style) {
    CalendarCollectionView::setStyle(style);
    // Only the list style touches the inset, and only if there is a flow layout. Switching to
    // another style does not reset it here.
    if (style == MovieSummaryCollectionViewStyleList && flowLayout()) flowLayout()->setSectionInset(UIEdgeInsets{5, 0, 0, 0});
}

std::optional<CGSize> CalendarCollectionView_iPhone::collectionView_layout_referenceSizeForHeaderInSection(UICollectionView*,
                                                                                                         UICollectionViewLayout*,
                                                                                                         int64_t) {
    // The width follows the view's current bounds, so headers span the full width; the height is
    // the same 43 points in every section.
    return CGSizeMake(bounds().size.width, CalendarHeaderView::kHeight);
}

UICollectionReusableViewRef CalendarCollectionView_iPhone::collectionView_viewForSupplementaryElementOfKind_atIndexPath(
    UICollectionView*, const std::string& kind, const NSIndexPath& path) {
    auto header = std::dynamic_pointer_cast<CalendarHeaderView>(
        dequeueReusableSupplementaryViewOfKind_withReuseIdentifier_forIndexPath(kind, kHeaderIdentifier, path));
    // The section number selects the date group. Without a group the header is still returned, its
    // label left as it was.
    const auto* group = sectonDataForIndexPath(path.section);
    if (header && group) header->label()->setText(dateFormatter_->stringFromDate(group->date));
    return header;
}
