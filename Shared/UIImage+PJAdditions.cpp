#include "UIImage+PJAdditions.h"

#include "CoreGraphics/CGContext.h"

namespace UIImage_PJAdditions {

UIImageRef pj_decodedImage(const UIImageRef& image) {
    if (!image) return nullptr;
    const CGImageRef& bitmap = image->CGImage();
    if (!bitmap) return nullptr;
    const CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
    if (!space) return nullptr;
    const CGContextRef context = CGBitmapContextCreate(nullptr, CGImageGetWidth(bitmap), CGImageGetHeight(bitmap), 8, 0,
                                                       space, kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little);
    if (!context) return nullptr;
    CGContextDrawImage(context, CGContextGetClipBoundingBox(context), bitmap);
    // The context is drawn into no more: its pixels become the image's, rather than a third
    // full-size bitmap beside the source and the context (a backdrop is 12 MB each).
    return UIImage::imageWithCGImage(context->takeImage());
}

}  // namespace UIImage_PJAdditions
