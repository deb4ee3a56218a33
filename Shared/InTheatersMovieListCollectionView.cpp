/*
 * Builds the movie list's section header from a location bar, a day picker and a separator, made
 * once in the constructor and added to whichever header view is dequeued. The layout is a chain:
 * the picker is placed under the bar, the header's height follows from the picker, and the
 * separator goes at that height. So placeDatePicker has to run before updateSeparator.
 * connectHeader is a separate step because shared_from_this needs an object already owned by a
 * shared_ptr.
 */
#include "InTheatersMovieListCollectionView.h"

#include "ObjC/ObjCClass.h"
#include "UIColor+PJTheme.h"
#include "Utilities/QVDevicePredicates.h"
#include "Utilities/QVGeometry.h"

OBJC_REGISTER_CLASS(InTheatersMovieListCollectionView, MovieSummaryCollectionView);

namespace {
constexpr const char* kHeaderIdentifier = "HeaderViewIdentifier";
}

InTheatersMovieListCollectionView::InTheatersMovieListCollectionView(CGRect frame) : MovieSummaryCollectionView(frame) {
    registerClass_forSupplementaryViewOfKind_withReuseIdentifier<UICollectionReusableView>(UICollectionElementKindSectionHeader,
                                                                                          kHeaderIdentifier);
    // Off the iPad this leaves 15 points on each side: a frame 320 wide gives 290.
    const CGFloat width = isPad() ? 290 : frame.size.width - 30;
    nearLocation_ = std::make_shared<NearLocationView>(CGRectMake(15, 0, width, NearLocationView::defaultHeightForView()));
    datePicker_ = std::make_shared<DatePickerView>(CGRectMake(15, nearLocation_->frame().size.height + 11, width, 25));
    datePicker_->setDates(DatePickerView::futureDates());
    separator_ = std::make_shared<UIView>(CGRectMake(0, 0, frame.size.width, QVRoundToPixel(0.5)));
    separator_->setBackgroundColor(UIColor_PJTheme::colorForSeparator());
}

void InTheatersMovieListCollectionView::connectHeader() {
    auto self = std::static_pointer_cast<InTheatersMovieListCollectionView>(shared_from_this());
    nearLocation_->mapView()->setDelegate(std::static_pointer_cast<TheaterMapViewDelegate>(self));
    nearLocation_->setDelegate(std::static_pointer_cast<NearLocationViewDelegate>(self));
    // Without a place in use the bar opens itself as soon as it is laid out, which may be before it
    // had this view to tell: the picker goes under it as it is now.
    placeDatePicker();
}

void InTheatersMovieListCollectionView::placeDatePicker() {
    CGRect f = datePicker_->frame();
    f.origin.y = CGRectGetMaxY(nearLocation_->frame()) + 11;
    // An unmoved picker is not given its frame again, so this can be called whenever the bar might
    // have changed.
    if (f != datePicker_->frame()) datePicker_->setFrame(f);
}

UICollectionReusableViewRef InTheatersMovieListCollectionView::collectionView_viewForSupplementaryElementOfKind_atIndexPath(
    UICollectionView*, const std::string& kind, const NSIndexPath& path) {
    if (path.row != 0 || kind != UICollectionElementKindSectionHeader) return nullptr;
    headerView_ = dequeueReusableSupplementaryViewOfKind_withReuseIdentifier_forIndexPath(kind, kHeaderIdentifier, path);
    // Adding a view that already has a superview moves it, so the three views leave an earlier
    // header by themselves.
    headerView_->addSubview(nearLocation_);
    headerView_->addSubview(datePicker_);
    headerView_->addSubview(separator_);
    placeDatePicker();
    updateSeparator();
    return headerView_;
}

std::optional<CGSize> InTheatersMovieListCollectionView::collectionView_layout_referenceSizeForHeaderInSection(
    UICollectionView*, UICollectionViewLayout*, int64_t section) {
    if (section != 0) return CGSizeZero;
    // With a bar 40 points high the picker starts at 51 and ends at 76, which makes the header 88
    // high. Other sections get no header space.
    return CGSizeMake(bounds().size.width, CGRectGetMaxY(datePicker_->frame()) + 12);
}

void InTheatersMovieListCollectionView::collectionView_didEndDisplayingSupplementaryView_forElementOfKind_atIndexPath(
    UICollectionView*, UICollectionReusableView* view, const std::string&, const NSIndexPath&) {
    // An old header may go off screen after its successor was dequeued; the comparison keeps the
    // newer reference in that case.
    if (view == headerView_.get()) headerView_.reset();
}

void InTheatersMovieListCollectionView::updateSeparator() {
    // Asks the same method that sizes the header for the layout, so the line and the header's edge
    // cannot drift apart.
    auto size = collectionView_layout_referenceSizeForHeaderInSection(this, flowLayout().get(), 0);
    CGRect f = separator_->frame();
    f.origin.y = size ? size->height : 0;
    separator_->setFrame(f);
}

void InTheatersMovieListCollectionView::wasDisclosed(CGFloat) {
    // In UIKit a batch update makes the layout ask for the header's size again, so the rows below
    // move along with the bar as it opens or closes.
    performBatchUpdates_completion(
        [this] {
            // 11 points under the bar: the same as moving by the change, and right even when the
            // bar changed while this view was not listening.
            placeDatePicker();
            updateSeparator();
        },
        nullptr);
}
