/*
 * Swaps the image view inside a strip cell, detaching the old one before attaching the new.
 */
#include "ImageSwooshCell.h"

#include "ObjC/ObjCClass.h"

OBJC_REGISTER_CLASS(ImageSwooshCell, UICollectionViewCell);

void ImageSwooshCell::setArtwork(std::shared_ptr<UIImageView> artwork) {
    if (artwork_) artwork_->removeFromSuperview();
    artwork_ = std::move(artwork);
    if (artwork_) contentView()->addSubview(artwork_);
}
