/*
 * Builds a horizontal collection view and fills its cells with image views that subclasses supply
 * through imageViewForIndexPath. The strip is its own data source and delegate, so each cell
 * request comes back here, where the image gets its border and goes into a reusable
 * ImageSwooshCell.
 */
#include "ImageSwooshView.h"

#include "ObjC/ObjCClass.h"
#include "UIKit/UIScreen.h"

OBJC_REGISTER_CLASS(ImageSwooshView, BaseSwooshView);

void ImageSwooshView::initCommon() {
    BaseSwooshView::initCommon();
    // Comes after the base setup because the collection view must exist by now, and before any
    // cell is dequeued under this identifier.
    collectionView()->registerClass_forCellWithReuseIdentifier<ImageSwooshCell>(kCellIdentifier);
}

UICollectionViewRef ImageSwooshView::createCollectionView() {
    auto layout = std::make_shared<UICollectionViewFlowLayout>();
    layout->setScrollDirection(UICollectionViewScrollDirectionHorizontal);
    layout->setSectionInset(UIEdgeInsets{});
    auto view = std::make_shared<UICollectionView>(CGRectZero, layout);
    view->setShowsHorizontalScrollIndicator(false);
    // Needs a shared_ptr that already owns the strip, so this cannot run from a constructor.
    auto self = std::static_pointer_cast<ImageSwooshView>(shared_from_this());
    view->setDelegate(std::static_pointer_cast<UICollectionViewDelegate>(self));
    view->setDataSource(std::static_pointer_cast<UICollectionViewDataSource>(self));
    return view;
}

UICollectionViewFlowLayoutRef ImageSwooshView::collectionViewFlowLayout() const {
    return collectionView() ? std::dynamic_pointer_cast<UICollectionViewFlowLayout>(collectionView()->collectionViewLayout())
                            : nullptr;
}

std::shared_ptr<UIImageView> ImageSwooshView::imageViewForIndexPath(const NSIndexPath&) { return nullptr; }

UICollectionViewCellRef ImageSwooshView::collectionView_cellForItemAtIndexPath(UICollectionView* collectionView,
                                                                              const NSIndexPath& indexPath) {
    auto cell = std::dynamic_pointer_cast<ImageSwooshCell>(
        collectionView->dequeueReusableCellWithReuseIdentifier_forIndexPath(kCellIdentifier, indexPath));
    if (!cell) return nullptr;
    auto image = imageViewForIndexPath(indexPath);
    if (image) {
        // One pixel on every screen.
        image->layer()->setBorderColor(UIColor::colorWithWhite_alpha(1, 0.18)->CGColor());
        // Widths are in points: a scale of 2 gives 0.5 and a scale of 3 gives a third.
        image->layer()->setBorderWidth(1 / UIScreen::mainScreen()->scale());
    }
    // A null image is passed on too, which clears the artwork a reused cell still holds.
    cell->setArtwork(std::move(image));
    return cell;
}
