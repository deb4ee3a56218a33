/*
 * Builds a horizontally paging collection view and serves it as both data source and delegate. The
 * URL list gives the page count and one fresh image view per requested cell. Setting the URLs or
 * the cell size only stores them, so reloadData must follow before the pages agree with them.
 */
#include "PJGalleryScrollView.h"

#include "AsynchronousImageView.h"
#include "ObjC/ObjCClass.h"
#include "PJGalleryCell.h"
#include "UIKit/UIColor.h"

OBJC_REGISTER_CLASS(PJGalleryScrollView, UIView)
    .property("scroller", [](const PJGalleryScrollView& v) { return Value(v.scroller()); });

PJGalleryScrollView::PJGalleryScrollView(CGRect frame) : UIView(frame), cellBounds_(frame.size) {}

std::shared_ptr<PJGalleryScrollView> PJGalleryScrollView::create(CGRect frame) {
    std::shared_ptr<PJGalleryScrollView> view(new PJGalleryScrollView(frame));
    // Runs after construction because renderView calls shared_from_this, which needs a shared_ptr
    // that already owns the object; called from the constructor it would throw.
    view->renderView();
    return view;
}

void PJGalleryScrollView::renderView() {
    layout_ = std::make_shared<UICollectionViewFlowLayout>();
    // Paging stops at multiples of the scroller's width, so a gap between pages would add up: with
    // 10 points between them, page 3 would sit 30 points off its stop.
    layout_->setMinimumLineSpacing(0);
    layout_->setScrollDirection(UICollectionViewScrollDirectionHorizontal);
    scroller_ = std::make_shared<UICollectionView>(bounds(), layout_);
    scroller_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    scroller_->setShowsHorizontalScrollIndicator(false);
    scroller_->registerClass_forCellWithReuseIdentifier<PJGalleryCell>(kCellIdentifier);
    scroller_->setPagingEnabled(true);
    auto self = std::static_pointer_cast<PJGalleryScrollView>(shared_from_this());
    scroller_->setDelegate(self);
    scroller_->setDataSource(self);
    addSubview(scroller_);
}

void PJGalleryScrollView::reloadData() { scroller_->reloadData(); }

int64_t PJGalleryScrollView::collectionView_numberOfItemsInSection(UICollectionView*, int64_t) {
    return static_cast<int64_t>(imageURLs_.size());
}

UICollectionViewCellRef PJGalleryScrollView::collectionView_cellForItemAtIndexPath(UICollectionView* collectionView,
                                                                                   const NSIndexPath& path) {
    auto cell = std::dynamic_pointer_cast<PJGalleryCell>(
        collectionView->dequeueReusableCellWithReuseIdentifier_forIndexPath(kCellIdentifier, path));
    if (cell) cell->setArtwork(imageForIndexPath(path));
    return cell;
}

std::shared_ptr<UIImageView> PJGalleryScrollView::imageForIndexPath(const NSIndexPath& path) {
    std::shared_ptr<NSURL> url;
    // A row outside the list leaves the URL null, and an image view is still made for it.
    if (path.row >= 0 && path.row < static_cast<int64_t>(imageURLs_.size())) url = imageURLs_[static_cast<size_t>(path.row)];
    auto image = AsynchronousImageView::initWithURL_withLoadingFrameSize(url, bounds().size);
    image->setContentMode(UIViewContentModeScaleAspectFit);
    return image;
}

void PJGalleryScrollView::selectImageAtIndex(long index) {
    // The range is that of the stored URLs, not of the pages the collection view last loaded, so
    // after a change of URLs reload first.
    if (index < 0 || index >= static_cast<long>(imageURLs_.size())) return;
    scroller_->selectItemAtIndexPath_animated_scrollPosition(NSIndexPath::indexPathForItem_inSection(index, 0), false,
                                                             UICollectionViewScrollPositionCenteredHorizontally);
}

long PJGalleryScrollView::selectedIndex() {
    const auto paths = scroller_->indexPathsForVisibleItems();
    return paths.size() == 1 ? static_cast<long>(paths.front().row) : 0;
}
