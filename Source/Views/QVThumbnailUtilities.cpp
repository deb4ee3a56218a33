/*
 * Makes a thumbnail in steps: work out a fitted size, create a bitmap context of that size, draw
 * the image into it and wrap the pixels as a new image. scaleImage_toSize_options runs the steps
 * in that order and gives up with nullptr when there is no image or no context. Nothing is
 * remembered between calls.
 */
#include "Views/QVThumbnailUtilities.h"

#include <algorithm>
#include <cmath>

#include "UIKit/UIScreen.h"

CGSize QVThumbnailUtilities::proportionalScaleSize_toDestinationSize_options(CGSize source, CGSize destination,
                                                                              QVThumbnailOptions options) {
    const double w = std::trunc(source.width), h = std::trunc(source.height);
    // A source without area has no proportions to keep.
    if (!(w > 0) || !(h > 0)) return CGSizeZero;
    // The smaller ratio makes both sides fit, and it may exceed 1, so small sources are enlarged.
    // 200 x 300 into 100 x 100 takes min(0.5, 0.333) and gives 66.7 x 100.
    const double k = std::min(destination.width / w, destination.height / h);
    const double height = h * k;
    double width = w * k;
    if (options & QVThumbnailOptionBookCoverAspect) {
        const double ratio = w / h;
        if (ratio >= 0.667 - 0.072 && ratio <= 0.667 + 0.072) width = height * 0.667;
    }
    const double s = UIScreen::mainScreen()->scale();
    // At scale 2 a width of 66.7 becomes 2 x round(33.35) = 66. A side shorter than half of s
    // rounds to 0.
    return {s * std::round(width / s), s * std::round(height / s)};
}

CGContextRef QVThumbnailUtilities::newBitmapContextForSize(CGSize size) {
    const auto w = static_cast<size_t>(std::max(0.0, size.width)), h = static_cast<size_t>(std::max(0.0, size.height));
    auto context = CGBitmapContextCreate(nullptr, w, h, 8, w * 4, CGColorSpaceCreateDeviceRGB(),
                                         kCGImageAlphaNoneSkipFirst | kCGBitmapByteOrder32Little);
    if (context) CGContextSetInterpolationQuality(context, kCGInterpolationHigh);
    return context;
}

UIImageRef QVThumbnailUtilities::finalizeBitmap(const CGContextRef& context) {
    CGImageRef image = context ? context->makeImage() : nullptr;
    return image ? UIImage::imageWithCGImage(image) : nullptr;
}

UIImageRef QVThumbnailUtilities::scaleImage_toSize_options(const UIImageRef& image, CGSize size,
                                                          QVThumbnailOptions options) {
    if (image && options == 0 && image->size().width == size.width && image->size().height == size.height) return image;
    if (!image) return nullptr;
    const CGSize scaled = proportionalScaleSize_toDestinationSize_options(image->size(), size, options);
    auto context = newBitmapContextForSize(scaled);
    if (!context) return nullptr;
    CGContextDrawImage(context, CGRectMake(0, 0, std::trunc(scaled.width), std::trunc(scaled.height)), image->CGImage());
    return finalizeBitmap(context);
}
