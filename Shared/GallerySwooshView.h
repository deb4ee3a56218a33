#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Foundation/NSURL.h"
#include "ImageSwooshView.h"
#include "UIKit/UIImage.h"

// A movie's gallery thumbnails as a strip. The thumbnails load as one image group in the background;
// each time the group reports, the strip shows the images loaded so far (a thumbnail that fails is
// left out). Each item is as tall as the collection view and as wide as its image's shape allows.
// Choosing one calls the selection handler with its index.
class GallerySwooshView : public ImageSwooshView {
public:
    using SelectionHandler = std::function<void(int index)>;
    using URLs = std::vector<std::shared_ptr<NSURL>>;

    GallerySwooshView(CGRect frame, std::string title, URLs imageURLs, SelectionHandler handler);

    // The thumbnails loaded so far, in the URLs' order.
    const std::vector<UIImageRef>& images() const { return images_; }
    // Shows a new list: reloads and scrolls back to the start.
    void setImages(std::vector<UIImageRef> images);
    const SelectionHandler& callback() const { return callback_; }
    void setCallback(SelectionHandler handler) { callback_ = std::move(handler); }

    // The item size for an image of `imageSize` in a collection view `height` points high: the width
    // keeps the image's proportions (rounded down); no image gives a square.
    static CGSize itemSizeForImageSize_height(const std::optional<CGSize>& imageSize, CGFloat height);

    // The base layout, then the collection view starts under the title at x = 15 and its items 5 apart.
    void updateLayout() override;

    std::shared_ptr<UIImageView> imageViewForIndexPath(const NSIndexPath& indexPath) override;
    int64_t collectionView_numberOfItemsInSection(UICollectionView*, int64_t) override;
    std::optional<CGSize> collectionView_layout_sizeForItemAtIndexPath(UICollectionView* collectionView, UICollectionViewLayout*,
                                                                       const NSIndexPath& indexPath) override;
    void collectionView_didSelectItemAtIndexPath(UICollectionView*, const NSIndexPath& indexPath) override;

protected:
    // Starts loading the thumbnails.
    void initCommon() override;

private:
    URLs imageURLs_;
    SelectionHandler callback_;
    std::vector<UIImageRef> images_;
};
