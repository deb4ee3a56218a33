#pragma once

#include <memory>
#include <vector>

#include "Foundation/NSURL.h"
#include "UIKit/UICollectionView.h"
#include "UIKit/UICollectionViewFlowLayout.h"
#include "UIKit/UIImageView.h"

// The pages of the full-screen gallery: a horizontally paging collection view filling this view, one
// image per page, each page `cellBounds` in size. Main thread only.
class PJGalleryScrollView : public UIView, public UICollectionViewDataSource, public UICollectionViewDelegateFlowLayout {
public:
    static constexpr const char* kCellIdentifier = "GALLERY_ITEM";

    // Pages as large as the frame.
    static std::shared_ptr<PJGalleryScrollView> create(CGRect frame);

    const std::vector<std::shared_ptr<NSURL>>& imageURLs() const { return imageURLs_; }
    void setImageURLs(std::vector<std::shared_ptr<NSURL>> urls) { imageURLs_ = std::move(urls); }
    const std::shared_ptr<UICollectionView>& scroller() const { return scroller_; }
    const std::shared_ptr<UICollectionViewFlowLayout>& layout() const { return layout_; }
    CGSize cellBounds() const { return cellBounds_; }
    void setCellBounds(CGSize size) { cellBounds_ = size; }
    // The page in view: the row of the one visible cell; 0 while several (mid-swipe) or none show.
    long selectedIndex();

    void reloadData();
    // Shows the page at once (no animation).
    void selectImageAtIndex(long index);
    // A new image view loading the page's image, as large as this view, the image fitted inside.
    std::shared_ptr<UIImageView> imageForIndexPath(const NSIndexPath& path);

    int64_t collectionView_numberOfItemsInSection(UICollectionView*, int64_t) override;
    UICollectionViewCellRef collectionView_cellForItemAtIndexPath(UICollectionView*, const NSIndexPath& path) override;
    std::optional<CGSize> collectionView_layout_sizeForItemAtIndexPath(UICollectionView*, UICollectionViewLayout*,
                                                                       const NSIndexPath&) override {
        return cellBounds_;
    }

protected:
    explicit PJGalleryScrollView(CGRect frame);

private:
    void renderView();

    std::vector<std::shared_ptr<NSURL>> imageURLs_;
    std::shared_ptr<UICollectionView> scroller_;
    std::shared_ptr<UICollectionViewFlowLayout> layout_;
    CGSize cellBounds_{};
};
