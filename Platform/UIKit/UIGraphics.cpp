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

void UIGraphicsPushContext(const CGContextRef& context) { stack().push_back({context, 1, false}); }

void UIGraphicsPopContext() {
    if (!stack().empty()) stack().pop_back();
}

void UIGraphicsBeginImageContextWithOptions(CGSize size, bool opaque, CGFloat scale) {
    if (scale <= 0) scale = UIScreen::mainScreen()->scale();
    ContextEntry entry{nullptr, scale, true};
    if (size.width > 0 && size.height > 0 && std::isfinite(size.width) && std::isfinite(size.height)) {
        const size_t w = pixelsFor(size.width, scale), h = pixelsFor(size.height, scale);
        const CGBitmapInfo info =
            (opaque ? kCGImageAlphaNoneSkipFirst : kCGImageAlphaPremultipliedFirst) | kCGBitmapByteOrder32Little;
        entry.context = CGBitmapContextCreate(nullptr, w, h, 8, w * 4, CGColorSpaceCreateDeviceRGB(), info);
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
