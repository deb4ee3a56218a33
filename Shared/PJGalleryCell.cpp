#include "PJGalleryCell.h"

#include "ObjC/ObjCClass.h"

OBJC_REGISTER_CLASS(PJGalleryCell, UICollectionViewCell);

void PJGalleryCell::setArtwork(std::shared_ptr<UIImageView> artwork) {
    if (artwork_) artwork_->removeFromSuperview();
    if (artwork) addSubview(artwork);
    artwork_ = std::move(artwork);
}
