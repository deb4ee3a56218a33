#pragma once

#include <cstdint>

#include "CoreGraphics/CGContext.h"
#include "UIKit/UIImage.h"

// Options of thumbnail scaling: snap a picture of nearly 2:3 (a book cover) to exactly 2:3.
using QVThumbnailOptions = uint32_t;
inline constexpr QVThumbnailOptions QVThumbnailOptionBookCoverAspect = 2;

// Scales images to fit a size for thumbnails, in whole multiples of the screen scale, drawn with
// high-quality interpolation into an opaque bitmap.
class QVThumbnailUtilities {
public:
    // The source (cut to whole points) fitted inside the destination keeping its proportions; with the
    // book-cover option a source within 0.072 of 0.667 wide per high gets a width of 0.667 x height.
    // Each side is then s x round(side / s) for the main screen's scale s. A source without area gives
    // the zero size.
    static CGSize proportionalScaleSize_toDestinationSize_options(CGSize source, CGSize destination,
                                                                 QVThumbnailOptions options);
    // An opaque 32-bit bitmap (alpha byte skipped, little-endian) of the size's whole width and height
    // with high interpolation quality; nullptr when it cannot be made.
    static CGContextRef newBitmapContextForSize(CGSize size);
    static UIImageRef finalizeBitmap(const CGContextRef& context);
    // The image itself when it is the size already and no option is asked; else scaled; nullptr for no
    // image, or when the scaled size has no area.
    static UIImageRef scaleImage_toSize_options(const UIImageRef& image, CGSize size, QVThumbnailOptions options);
};
