#include "UIKit/UIGraphics.h"

#include <cmath>
#include <vector>

#include "System/PerThread.h"
#include "UIKit/UIImage.h"
#include "UIKit/UIScreen.h"

namespace {
struct ContextEntry {
    CGContextRef context;
    CGFloat scale = 1;
    bool imageContext = false;
    // An image context's bitmap, held here and by every reference to the context (the context's
    // own owner releases it after the context), so that ending the context can give it to the
    // image instead of copying it.
    std::shared_ptr<std::vector<uint8_t>> pixels;
};

std::vector<ContextEntry>& stack() {
    MB_PER_THREAD(thread_local std::vector<ContextEntry> entries;)
    return entries;
}

// Pixels covering a length in points; a hair under a whole number stays that number.
// The most pixels a bitmap context holds (CGBitmapContextCreate refuses more).
constexpr size_t kMaxImageContextPixels = size_t(1) << 28;

size_t pixelsFor(CGFloat points, CGFloat scale) {
    return static_cast<size_t>(std::ceil(points * scale - 1e-9));
}
} // namespace

CGContextRef UIGraphicsGetCurrentContext() { return stack().empty() ? nullptr : stack().back().context; }

void UIGraphicsPushContext(const CGContextRef& context) { stack().push_back({context, 1, false, nullptr}); }

void UIGraphicsPopContext() {
    if (!stack().empty()) stack().pop_back();
}

void UIGraphicsBeginImageContextWithOptions(CGSize size, bool opaque, CGFloat scale) {
    if (scale <= 0) scale = UIScreen::mainScreen()->scale();
    ContextEntry entry{nullptr, scale, true, nullptr};
    if (size.width > 0 && size.height > 0 && std::isfinite(size.width) && std::isfinite(size.height)) {
        const size_t w = pixelsFor(size.width, scale), h = pixelsFor(size.height, scale);
        const CGBitmapInfo info =
            (opaque ? kCGImageAlphaNoneSkipFirst : kCGImageAlphaPremultipliedFirst) | kCGBitmapByteOrder32Little;
        // Past what a bitmap context can hold nothing is allocated (the context would refuse it).
        if (w <= kCGImageMaxSide && h <= kCGImageMaxSide && w * h <= kMaxImageContextPixels) {
            auto pixels = std::make_shared<std::vector<uint8_t>>(w * 4 * h, 0);
            if (CGContextRef made = CGBitmapContextCreate(pixels->data(), w, h, 8, w * 4, CGColorSpaceCreateDeviceRGB(), info)) {
                CGContext* context = made.get();
                // The context goes before its bytes, whoever lets go of it last.
                entry.context = CGContextRef(context, [owner = std::move(made), bytes = pixels](CGContext*) mutable {
                    owner.reset();
                    bytes.reset();
                });
                entry.pixels = std::move(pixels);
            }
        }
        if (entry.context) {
            // Points, origin at the top left.
            CGContextTranslateCTM(entry.context, 0, static_cast<CGFloat>(h));
            CGContextScaleCTM(entry.context, scale, -scale);
        }
    }
    stack().push_back(std::move(entry));
}

void UIGraphicsBeginImageContext(CGSize size) { UIGraphicsBeginImageContextWithOptions(size, false, 1); }

std::shared_ptr<UIImage> UIGraphicsGetImageFromCurrentImageContext() {
    if (stack().empty() || !stack().back().imageContext || !stack().back().context) return nullptr;
    const ContextEntry& e = stack().back();
    return UIImage::imageWithCGImage_scale_orientation(CGBitmapContextCreateImage(e.context), e.scale,
                                                       UIImageOrientationUp);
}

void UIGraphicsEndImageContext() {
    if (!stack().empty() && stack().back().imageContext) stack().pop_back();
}

std::shared_ptr<UIImage> UIGraphicsGetImageAndEndImageContext() {
    if (stack().empty() || !stack().back().imageContext) return nullptr;
    ContextEntry entry = std::move(stack().back());
    stack().pop_back();
    if (!entry.context) return nullptr;
    // Someone still holding the context could draw into the bitmap after it became the image's:
    // then the image gets a copy, as UIGraphicsGetImageFromCurrentImageContext gives.
    if (entry.context.use_count() > 1 || !entry.pixels)
        return UIImage::imageWithCGImage_scale_orientation(CGBitmapContextCreateImage(entry.context), entry.scale, UIImageOrientationUp);
    entry.context->commit();
    const CGContext& c = *entry.context;
    const size_t w = c.width(), h = c.height(), bitsPerComponent = c.bitsPerComponent(), bitsPerPixel = c.bitsPerPixel();
    const size_t bytesPerRow = c.bytesPerRow();
    const CGBitmapInfo info = c.bitmapInfo();
    const CGColorSpaceRef space = c.colorSpace();
    // The context and its Cairo surface go first: nothing draws into the bytes any more.
    entry.context.reset();
    const CGImageRef image = CGImageCreate(w, h, bitsPerComponent, bitsPerPixel, bytesPerRow, space, info,
                                           std::make_shared<const CGDataProvider>(std::move(entry.pixels)), nullptr, true);
    return UIImage::imageWithCGImage_scale_orientation(image, entry.scale, UIImageOrientationUp);
}

void UIRectFill(CGRect rect) { UIRectFillUsingBlendMode(rect, kCGBlendModeCopy); }

void UIRectFillUsingBlendMode(CGRect rect, CGBlendMode mode) {
    CGContextRef c = UIGraphicsGetCurrentContext();
    if (!c) return;
    CGContextSaveGState(c);
    CGContextSetBlendMode(c, mode);
    CGContextFillRect(c, rect);
    CGContextRestoreGState(c);
}

void UIRectClip(CGRect rect) { CGContextClipToRect(UIGraphicsGetCurrentContext(), rect); }
