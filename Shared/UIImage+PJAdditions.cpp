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
    return UIImage::imageWithCGImage(CGBitmapContextCreateImage(context));
}

}  // namespace UIImage_PJAdditions
