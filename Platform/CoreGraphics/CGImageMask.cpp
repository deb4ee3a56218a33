/*
 * Paints an image through a mask into a fresh 32-bit premultiplied bitmap of the image's size and
 * returns the result as a new image.
 */
#include "CoreGraphics/CGContext.h"
#include "CoreGraphics/CGImage.h"

CGImageRef CGImageCreateWithMask(const CGImageRef& image, const CGImageRef& mask) {
    if (!image || !mask) return nullptr;
    const size_t w = image->width(), h = image->height();
    auto context = CGBitmapContextCreate(nullptr, w, h, 8, 0, CGColorSpaceCreateDeviceRGB(),
                                         kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little);
    if (!context) return nullptr;
    const CGRect all = CGRectMake(0, 0, static_cast<CGFloat>(w), static_cast<CGFloat>(h));
    // The clip must come first, as it limits only later drawing.
    CGContextClipToMask(context, all, mask);
    CGContextDrawImage(context, all, image);
    return context->makeImage();
}
