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
    // An image context's pixels, held here so that a finished picture can take them over.
    std::shared_ptr<std::vector<uint8_t>> pixels;
};

std::vector<ContextEntry>& stack() {
    MB_PER_THREAD(thread_local std::vector<ContextEntry> entries;)
    return entries;
}

// Pixels covering a length in points; a hair under a whole number stays that number.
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
        // Sizes a bitmap context refuses allocate nothing (the pixel limit is the contexts' own).
        if (w <= kCGImageMaxSide && h <= kCGImageMaxSide && w * h <= (size_t(1) << 28)) {
            entry.pixels = std::make_shared<std::vector<uint8_t>>(w * 4 * h);
            if (auto made = CGBitmapContextCreate(entry.pixels->data(), w, h, 8, w * 4, CGColorSpaceCreateDeviceRGB(), info)) {
                // Whoever holds the context holds its pixels too (the context does not own them).
                struct Holder {
                    std::shared_ptr<std::vector<uint8_t>> pixels;
                    CGContextRef context; // destroyed first
                };
                auto holder = std::make_shared<Holder>(Holder{entry.pixels, std::move(made)});
                entry.context = CGContextRef(holder, holder->context.get());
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

std::shared_ptr<UIImage> UIGraphicsGetImageAndEndImageContext() {
    if (stack().empty() || !stack().back().imageContext) return nullptr;
    ContextEntry e = std::move(stack().back());
    stack().pop_back();
    if (!e.context) return nullptr;
    // The pixels change hands only when nobody else holds the context (and could draw on into the
    // picture); otherwise the picture is a copy, as UIGraphicsGetImageFromCurrentImageContext's.
    CGImageRef image;
    if (e.context.use_count() == 1) {
        const size_t width = e.context->width(), height = e.context->height(), bytesPerRow = e.context->bytesPerRow();
        const CGBitmapInfo info = e.context->bitmapInfo();
        const CGColorSpaceRef space = e.context->colorSpace();
        CGContextFlush(e.context);
        e.context.reset();
        image = CGImageCreate(width, height, 8, 32, bytesPerRow, space, info,
                              std::make_shared<CGDataProvider>(std::move(e.pixels)), nullptr, true);
    } else {
        image = CGBitmapContextCreateImage(e.context);
    }
    return UIImage::imageWithCGImage_scale_orientation(image, e.scale, UIImageOrientationUp);
}

void UIGraphicsEndImageContext() {
    if (!stack().empty() && stack().back().imageContext) stack().pop_back();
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
