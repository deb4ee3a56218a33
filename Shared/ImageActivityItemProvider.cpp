/*
 * Supplies a movie's poster to the share sheet in two steps: a one-pixel placeholder at once, and
 * the real image when an activity asks for its item. The constructor starts the load early, so
 * that the poster has time to arrive before that request.
 */
#include "ImageActivityItemProvider.h"

#include "CoreGraphics/CGContext.h"
#include "Movie.h"
#include "ObjC/ObjCClass.h"
#include "ShareUtil.h"
#include "UIKit/UIImage.h"

OBJC_REGISTER_CLASS(ImageActivityItemProvider, MovieActivityItemSource);

namespace {

// What stands for the poster while the sheet is built: one clear pixel (an image without a bitmap
// would not answer its size).
UIImageRef placeholderShareImage() {
    // Built on first use and deliberately never destroyed, so no sheet can meet a destroyed image
    // at exit.
    static const auto& image = *new UIImageRef([] {
        auto context = CGBitmapContextCreate(nullptr, 1, 1, 8, 0, CGColorSpaceCreateDeviceRGB(),
                                             kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little);
        return UIImage::imageWithCGImage(CGBitmapContextCreateImage(context));
    }());
    return image;
}

}  // namespace

ImageActivityItemProvider::ImageActivityItemProvider(std::shared_ptr<Movie> movie)
    : MovieActivityItemSource(std::move(movie)) {
    // The parameter has been moved from by now, so the movie is read back through the base class.
    ShareUtil::loadShareImageForMovieImmediately(this->movie());
}

Value ImageActivityItemProvider::activityViewControllerPlaceholderItem(UIActivityViewController&) {
    return placeholderShareImage();
}

Value ImageActivityItemProvider::activityViewController_itemForActivityType(UIActivityViewController&,
                                                                            const UIActivityType& type) {
    if (type == UIActivityTypeMail || type == UIActivityTypeAirDrop) return {};
    return ShareUtil::shareImageForMovie(movie());
}
