#include "UIImage+PJAdditions.h"

#include "CoreGraphics/CGContext.h"
#include "CoreGraphics/CGImage.h"

namespace UIImage_PJAdditions {

UIImageRef pj_decodedImage(const UIImageRef& image) {
    if (!image) return nullptr;
    const CGImageRef& bitmap = image->CGImage();
    if (!bitmap) return nullptr;
    // A decoded JPEG or PNG is already in that layout, or opaque in its unpremultiplied twin with
    // every skipped byte at 255 (the decoders fill it so): the redrawn copy would be the same bytes,
    // and a second full-size bitmap (12.6 MB for a tablet's backdrop) beside the source while it
    // is made, on each worker decoding at once. The image shares the source's bytes instead.
    constexpr CGBitmapInfo kNative = kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little;
    constexpr CGBitmapInfo kNativeOpaque = kCGImageAlphaNoneSkipFirst | kCGBitmapByteOrder32Little;
    const size_t width = CGImageGetWidth(bitmap), height = CGImageGetHeight(bitmap);
    if (!bitmap->isMask() && bitmap->bitsPerComponent() == 8 && bitmap->bitsPerPixel() == 32 &&
        bitmap->bytesPerRow() == width * 4 && CGColorSpaceGetModel(bitmap->colorSpace()) == kCGColorSpaceModelRGB &&
        bitmap->dataProvider() && width > 0 && height > 0 &&
        (bitmap->bitmapInfo() == kNative || bitmap->bitmapInfo() == kNativeOpaque)) {
        bool opaque = true;
        if (bitmap->bitmapInfo() == kNativeOpaque) {
            const uint8_t* bytes = bitmap->bytes();
            for (size_t i = 3; i < width * height * 4 && opaque; i += 4) opaque = bytes[i] == 255;
        }
        if (opaque)
            if (CGImageRef shared = CGImageCreate(width, height, 8, 32, width * 4, CGColorSpaceCreateDeviceRGB(), kNative,
                                                  bitmap->dataProvider(), nullptr, true))
                return UIImage::imageWithCGImage(shared);
    }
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
