#pragma once

#include <memory>

#include "UIKit/UICollectionViewCell.h"
#include "UIKit/UIImageView.h"

// One page of the full-screen gallery: shows the image view it is given, in place of the previous one.
class PJGalleryCell : public UICollectionViewCell {
public:
    using UICollectionViewCell::UICollectionViewCell;
    const std::shared_ptr<UIImageView>& artwork() const { return artwork_; }
    void setArtwork(std::shared_ptr<UIImageView> artwork);

private:
    std::shared_ptr<UIImageView> artwork_;
};
