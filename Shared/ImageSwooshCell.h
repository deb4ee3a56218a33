#pragma once

#include <memory>

#include "UIKit/UICollectionViewCell.h"
#include "UIKit/UIImageView.h"

// One image of an image strip: the image view it is given, in its content view.
class ImageSwooshCell : public UICollectionViewCell {
public:
    using UICollectionViewCell::UICollectionViewCell;

    const std::shared_ptr<UIImageView>& artwork() const { return artwork_; }
    // The old artwork leaves the cell before the new one (which may be nullptr) enters, so a reused
    // cell never shows two.
    void setArtwork(std::shared_ptr<UIImageView> artwork);

private:
    std::shared_ptr<UIImageView> artwork_;
};
