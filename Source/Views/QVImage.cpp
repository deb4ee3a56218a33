/*
 * Cuts a bitmap once, at construction, into a left cap, a middle and a right cap, and can draw it
 * at other widths by placing the caps at the ends and repeating the middle between them.
 * isWrenloOrLater() hands both resizing and drawing to the platform instead, so the two tests must
 * agree. The slices are measured in pixels, while drawing works in points.
 */
#include "Views/QVImage.h"

#include <algorithm>
#include <cmath>

#include "ObjC/ObjCClass.h"
#include "UIKit/UIGraphics.h"
#include "Utilities/QVDevicePredicates.h"

OBJC_REGISTER_CLASS(QVImage, UIImage);

// A cap of 10 points at scale 2 is held as 20 pixels; on a bitmap 30 pixels wide it is cut to 15,
// which leaves no width for a middle, so middle_ stays null.
QVImage::QVImage(CGImageRef image, CGFloat capWidth, CGFloat scale, UIImageOrientation orientation)
    : UIImage(image, scale, orientation), capWidth_(std::max<CGFloat>(0, capWidth * scale)) {
    if (!image) return;
    const CGFloat width = static_cast<CGFloat>(CGImageGetWidth(image));
    const CGFloat height = static_cast<CGFloat>(CGImageGetHeight(image));
    // Caps wider than half the image would overlap: they meet in the middle instead.
    capWidth_ = std::min(capWidth_, std::floor(width / 2));
    auto slice = [&](CGFloat x, CGFloat w) -> UIImageRef {
        if (w <= 0) return nullptr;
        auto cut = CGImageCreateWithImageInRect(image, CGRectMake(x, 0, w, height));
        return cut ? UIImage::imageWithCGImage_scale_orientation(cut, scale, orientation) : nullptr;
    };
    middle_ = slice(capWidth_, width - 2 * capWidth_);
    if (capWidth_ > 0) {
        left_ = slice(0, capWidth_);
        right_ = slice(width - capWidth_, capWidth_);
    }
}

std::shared_ptr<QVImage> QVImage::imageNamed(const std::string& name) {
    auto image = UIImage::imageNamed(name);
    if (!image) return nullptr;
    // A cap width of 0 makes the whole bitmap the middle slice.
    return std::make_shared<QVImage>(image->CGImage(), 0, image->scale(), image->imageOrientation());
}

UIImageRef QVImage::stretchableImageWithLeftCapWidth_topCapHeight(int leftCapWidth, int topCapHeight) const {
    const auto l = static_cast<CGFloat>(leftCapWidth), t = static_cast<CGFloat>(topCapHeight);
    return resizableImageWithCapInsets({t, l, t, l});
}

UIImageRef QVImage::resizableImageWithCapInsets(UIEdgeInsets insets) const {
    if (isWrenloOrLater()) return UIImage::resizableImageWithCapInsets(insets);
    return std::make_shared<QVImage>(CGImage(), insets.left, scale(), imageOrientation());
}

void QVImage::drawInRect(CGRect rect) const { drawInRect_blendMode_alpha(rect, kCGBlendModeNormal, 1); }

void QVImage::drawInRect_blendMode_alpha(CGRect rect, CGBlendMode mode, CGFloat alpha) const {
    if (isWrenloOrLater()) {
        UIImage::drawInRect_blendMode_alpha(rect, mode, alpha);
        return;
    }
    // Back from pixels to whole points, rounding down: 15 pixels at scale 2 give caps drawn 7
    // points wide.
    const CGFloat c = static_cast<CGFloat>(static_cast<int>(capWidth_ / scale()));
    const CGFloat x = rect.origin.x, y = rect.origin.y, w = rect.size.width, h = rect.size.height;
    if (capWidth_ > 0) {
        if (left_) left_->drawInRect_blendMode_alpha(CGRectMake(x, y, c, h), mode, alpha);
        if (right_) right_->drawInRect_blendMode_alpha(CGRectMake(x + w - c, y, c, h), mode, alpha);
    }
    // The middle repeats at its own width across what the caps leave.
    if (!middle_) return;
    const CGFloat tile = middle_->size().width;
    // A tile without width would never move the loop below forward.
    if (tile <= 0) return;
    const CGContextRef context = UIGraphicsGetCurrentContext();
    if (!context) return;
    CGContextSaveGState(context);
    // The last tile may overrun the right cap. With a width of 100, caps of 10 and tiles of 30,
    // tiles start at 10, 40 and 70, and the clip cuts the last one at 90.
    CGContextClipToRect(context, CGRectMake(x + c, y, w - 2 * c, h));
    for (CGFloat at = x + c; at < x + w - c; at += tile)
        middle_->drawInRect_blendMode_alpha(CGRectMake(at, y, tile, h), mode, alpha);
    CGContextRestoreGState(context);
}
