#pragma once

#include "ImageSwooshCell.h"

// One page of the full-screen gallery: shows the image view it is given, in place of the previous
// one, as a strip's image cell does.
class PJGalleryCell : public ImageSwooshCell {
public:
    using ImageSwooshCell::ImageSwooshCell;
};
