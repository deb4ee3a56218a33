/*
 * Fills a strip with gallery thumbnails that arrive in growing batches from a background loader.
 * initCommon starts the load, each report is handed to the main queue, and setImages swaps images_
 * and reloads the collection view, whose item count, sizes and views are then read from images_.
 * initCommon calls shared_from_this, so a shared_ptr must already own the view when it runs; it
 * cannot be called from the constructor.
 */
#include "GallerySwooshView.h"

#include <cmath>

#include "Foundation/NSOperationQueue.h"
#include "ImageUtil.h"
#include "ObjC/ObjCClass.h"

// The accessibility layer reads the collection view by name.
OBJC_REGISTER_CLASS(GallerySwooshView, ImageSwooshView).property("collectionView", &GallerySwooshView::collectionView);

GallerySwooshView::GallerySwooshView(CGRect frame, std::string title, URLs imageURLs, SelectionHandler handler)
    : ImageSwooshView(frame, std::move(title)), imageURLs_(std::move(imageURLs)), callback_(std::move(handler)) {}

void GallerySwooshView::initCommon() {
    ImageSwooshView::initCommon();
    if (imageURLs_.empty()) return;
    // The loader takes pointers to const URLs, which is a different vector type, so the list is
    // rebuilt here; the URL objects themselves are shared.
    const std::vector<std::shared_ptr<const NSURL>> urls(imageURLs_.begin(), imageURLs_.end());
    // The loader's worker keeps appending to the list it reports, so each report is copied before it
    // crosses to the main thread. The strip is held weakly: a view must never be released on a worker.
    std::weak_ptr<GallerySwooshView> weakSelf = std::static_pointer_cast<GallerySwooshView>(shared_from_this());
    ImageUtil::loadImageGroup_withCallback(urls, [weakSelf](const std::vector<UIImageRef>& loaded) {
        NSOperationQueue::mainQueue()->addOperationWithBlock([weakSelf, images = std::vector<UIImageRef>(loaded)]() mutable {
            if (auto strip = weakSelf.lock()) strip->setImages(std::move(images));
        });
    });
}

void GallerySwooshView::setImages(std::vector<UIImageRef> images) {
    // The images are kept even when there is no collection view; only the reload and the scrolling
    // need one.
    images_ = std::move(images);
    if (!collectionView()) return;
    collectionView()->reloadData();
    // Back to the start (the corner of the content inset).
    const UIEdgeInsets inset = collectionView()->contentInset();
    collectionView()->setContentOffset(CGPointMake(-inset.left, -inset.top));
}

CGSize GallerySwooshView::itemSizeForImageSize_height(const std::optional<CGSize>& imageSize, CGFloat height) {
    // A zero or negative dimension also gets the square, which keeps the divisions below from
    // dividing by zero.
    if (!imageSize || imageSize->width <= 0 || imageSize->height <= 0) return CGSizeMake(height, height);
    const CGFloat w = imageSize->width, h = imageSize->height;
    // Both branches scale the width by height / h. At height 100, a 200 by 300 image gives 100 /
    // 1.5 = 66.67, rounded down to 66, and a 300 by 200 image gives 300 * 0.5 = 150.
    const CGFloat width = h > w ? std::floor(height / (h / w)) : std::floor(w * (height / h));
    return CGSizeMake(width, height);
}

void GallerySwooshView::updateLayout() {
    ImageSwooshView::updateLayout();
    auto layout = collectionViewFlowLayout();
    if (!layout) return;
    // This inset and the frame set below offset each other: the collection view begins at x = 15
    // and its section 15 points to the left of that. Change one and the first item moves sideways
    // unless the other follows.
    layout->setSectionInset(UIEdgeInsets{0, -15, 0, 0});
    layout->setMinimumInteritemSpacing(5);
    const CGRect b = bounds();
    collectionView()->setFrame(CGRectMake(15, kCollectionViewTop, b.size.width, b.size.height - kCollectionViewTop));
}

std::shared_ptr<UIImageView> GallerySwooshView::imageViewForIndexPath(const NSIndexPath& indexPath) {
    const size_t row = static_cast<size_t>(indexPath.row);
    const UIImageRef image = indexPath.row >= 0 && row < images_.size() ? images_[row] : nullptr;
    // Uses the same size function as collectionView_layout_sizeForItemAtIndexPath, so that the
    // image view matches its item. A row outside images_ gives a square view with no image.
    const CGSize size = itemSizeForImageSize_height(image ? std::optional<CGSize>(image->size()) : std::nullopt,
                                                    collectionView()->bounds().size.height);
    auto view = std::make_shared<UIImageView>(CGRectMake(0, 0, size.width, size.height));
    view->setContentMode(UIViewContentModeScaleAspectFit);
    view->setImage(image);
    return view;
}

int64_t GallerySwooshView::collectionView_numberOfItemsInSection(UICollectionView*, int64_t) {
    return static_cast<int64_t>(images_.size());
}

std::optional<CGSize> GallerySwooshView::collectionView_layout_sizeForItemAtIndexPath(UICollectionView* collectionView,
                                                                                     UICollectionViewLayout*,
                                                                                     const NSIndexPath& indexPath) {
    const size_t row = static_cast<size_t>(indexPath.row);
    const UIImageRef image = indexPath.row >= 0 && row < images_.size() ? images_[row] : nullptr;
    return itemSizeForImageSize_height(image ? std::optional<CGSize>(image->size()) : std::nullopt,
                                       collectionView->bounds().size.height);
}

void GallerySwooshView::collectionView_didSelectItemAtIndexPath(UICollectionView*, const NSIndexPath& indexPath) {
    // Calling an empty std::function throws, so a strip without a handler ignores the tap.
    if (callback_) callback_(static_cast<int>(indexPath.row));
}
