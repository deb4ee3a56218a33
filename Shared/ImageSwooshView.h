#pragma once

#include <memory>
#include <string>

#include "BaseSwooshView.h"
#include "ImageSwooshCell.h"
#include "UIKit/UICollectionViewFlowLayout.h"

// A strip of images, one bordered image view per item. Subclasses answer the item count and make
// each item's image view (imageViewForIndexPath); the cell gives it a one-pixel border.
class ImageSwooshView : public BaseSwooshView, public UICollectionViewDataSource, public UICollectionViewDelegateFlowLayout {
public:
    static constexpr const char* kCellIdentifier = "SwooshCell";

    using BaseSwooshView::BaseSwooshView;

    UICollectionViewFlowLayoutRef collectionViewFlowLayout() const;
    // The image view of one item; nullptr in the base.
    virtual std::shared_ptr<UIImageView> imageViewForIndexPath(const NSIndexPath& indexPath);

    int64_t collectionView_numberOfItemsInSection(UICollectionView*, int64_t) override { return 0; }
    UICollectionViewCellRef collectionView_cellForItemAtIndexPath(UICollectionView* collectionView,
                                                                 const NSIndexPath& indexPath) override;

protected:
    // Registers the image cell.
    void initCommon() override;
    // A horizontal flow layout without section inset; no horizontal indicator; the strip is data
    // source and delegate.
    UICollectionViewRef createCollectionView() override;
};
