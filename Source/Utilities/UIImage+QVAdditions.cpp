/*
 * Resizes, crops, tints, composites and generates images, and reads or shifts their pixels.
 * Functions that open an image context draw into it and close it through one helper that returns
 * the picture, so an early exit after opening must end the context itself. The image drawing
 * methods count from the top left, whereas drawing a bare CGImage there needs the context flipped
 * first. A bitmap is stored unrotated, so code that works on it maps rectangles or hands the
 * orientation on to the result. Sizes are in points and become pixels through the image's scale.
 */
#include "Utilities/UIImage+QVAdditions.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <numbers>

#include "ImageIO/CGImageSource.h"
#include "UIKit/UIGraphics.h"
#include "UIKit/UIScreen.h"
#include "Utilities/QVGeometry.h"
#include "Utilities/UIApplication+QVCompatibility.h"
#include "Foundation/NSBundle.h"
#include "Foundation/NSData.h"
#include "Foundation/NSException.h"
#include "Foundation/NSLog.h"
#include "Utilities/QVLogger.h"

namespace UIImage_QVAdditions {

namespace {
CGRect boundsOf(const UIImageRef& image) { return {{0, 0}, image->size()}; }

// The picture takes the context's pixels over (no copy) unless a caller still holds the context.
UIImageRef imageAndEnd() { return UIGraphicsGetImageAndEndImageContext(); }

// Paints into the current image context, so a caller must have begun one first; the clip and blend
// mode set there apply to this fill.
void fill(const UIColorRef& color, CGRect rect) {
    CGContextRef c = UIGraphicsGetCurrentContext();
    CGContextSetFillColorWithColor(c, color ? color->CGColor() : nullptr);
    CGContextFillRect(c, rect);
}

// The rectangle of the stored bitmap (points) under a rectangle of the image as displayed.
CGRect storedRect(CGRect r, CGSize stored, UIImageOrientation o) {
    const CGFloat w = stored.width, h = stored.height;
    const CGFloat x = r.origin.x, y = r.origin.y, rw = r.size.width, rh = r.size.height;
    switch (o) {
    case UIImageOrientationUp: return r;
    case UIImageOrientationDown: return CGRectMake(w - x - rw, h - y - rh, rw, rh);
    case UIImageOrientationUpMirrored: return CGRectMake(w - x - rw, y, rw, rh);
    case UIImageOrientationDownMirrored: return CGRectMake(x, h - y - rh, rw, rh);
    // Quarter turns swap width and height, because `stored` is the bitmap's size before rotation.
    // With a 100 by 50 bitmap shown turned left, the rectangle (10, 20, 5, 8) maps to x = 100 - 20
    // - 8 = 72 and y = 10, 8 wide and 5 high.
    case UIImageOrientationLeft: return CGRectMake(w - y - rh, x, rh, rw);
    case UIImageOrientationRight: return CGRectMake(y, h - x - rw, rh, rw);
    case UIImageOrientationLeftMirrored: return CGRectMake(w - y - rh, h - x - rw, rh, rw);
    case UIImageOrientationRightMirrored: return CGRectMake(y, x, rh, rw);
    }
    // Reached only by a value outside the eight orientations, which is treated as upright.
    return r;
}

// Unpacks the 0xAARRGGBB layout that colorAtPixelX_y returns. Alpha needs no mask, since the shift
// leaves just the top byte.
UIColorRef colorFromPacked(uint32_t argb) {
    return UIColor::colorWithRed_green_blue_alpha((argb >> 16 & 255) / 255.0, (argb >> 8 & 255) / 255.0,
                                                  (argb & 255) / 255.0, (argb >> 24) / 255.0);
}
} // namespace

UIImageRef imageWithSize_options(const UIImageRef& image, CGSize size, int32_t option) {
    return image ? imageWithSize_options_fullSize(image, size, option, image->size()) : nullptr;
}

// Measures both the ratio and the upscaling limit against `fullSize`, not the image's own size.
// Putting 200 by 100 into 50 by 50 gives ratios of 0.25 and 0.5: aspect fit takes 0.25 for 50 by
// 25, aspect fill takes 0.5 for 100 by 50 and crops nothing. An option other than fit, fill or
// exact keeps the factor 1, that is, the full size.
UIImageRef imageWithSize_options_fullSize(const UIImageRef& image, CGSize size, int32_t option, CGSize fullSize) {
    if (!image) return nullptr;
    const CGSize s = fullSize;
    CGSize target = size;
    if (option != QVImageSizeExact) {
        const CGFloat rx = size.width / s.width, ry = size.height / s.height;
        const CGFloat k = option == QVImageSizeAspectFit ? std::min(rx, ry) : option == QVImageSizeAspectFill ? std::max(rx, ry) : 1;
        target = {s.width * k, s.height * k};
    }
    // One side beyond the full size is enough to hand back the image unchanged, so callers cannot
    // count on receiving the size they asked for.
    if (target.width > s.width || target.height > s.height) {
        QV_LOG("Ignoring attempt to upscale image (from %@ to %@)", NSStringFromCGSize(s), NSStringFromCGSize(target));
        return image;
    }
    // Scale 0 stands for the main screen's scale, so the bitmap may hold more pixels than `target`
    // has points.
    UIGraphicsBeginImageContextWithOptions(target, false, 0);
    CGContextRef c = UIGraphicsGetCurrentContext();
    if (!c) {
        UIGraphicsEndImageContext();
        return nullptr;
    }
    // CGContextDrawImage puts a bitmap's first row at the largest y. In this context, where y
    // grows downward, the picture would come out upside down without the flip.
    CGContextTranslateCTM(c, 0, target.height);
    CGContextScaleCTM(c, 1, -1);
    CGContextSetInterpolationQuality(c, kCGInterpolationHigh);
    CGContextDrawImage(c, CGRectIntegral(CGRectMake(0, 0, target.width, target.height)), image->CGImage());
    // Nothing draws into the context again: the picture takes its pixels over rather than a copy.
    c.reset();
    auto drawn = imageAndEnd();
    if (!drawn) return nullptr;
    // Drawing the CGImage ignored the orientation, so it is put back on the result here.
    return UIImage::imageWithCGImage_scale_orientation(drawn->CGImage(), drawn->scale(), image->imageOrientation());
}

UIImageRef imageWithSize(const UIImageRef& image, CGSize size) { return imageWithSize_options(image, size, QVImageSizeAspectFit); }
UIImageRef imageWithMaxBounds(const UIImageRef& image, CGSize size) {
    return imageWithSize_options(image, size, QVImageSizeAspectFit);
}
UIImageRef imageWithSize_preserveAspectRatio(const UIImageRef& image, CGSize size, bool preserveAspectRatio) {
    return imageWithSize_options(image, size, preserveAspectRatio ? QVImageSizeAspectFit : QVImageSizeExact);
}

// Changes the width alone and keeps both caps undistorted. With no caps the image comes back as it
// is, whatever the width; a width too small for both caps gives null.
UIImageRef imageWithWidth_leftCapWidth_rightCapWidth(const UIImageRef& image, CGFloat width, int32_t leftCapWidth,
                                                     int32_t rightCapWidth) {
    if (!image) return nullptr;
    if (leftCapWidth == 0 && rightCapWidth == 0) return image;
    const CGFloat L = leftCapWidth, R = rightCapWidth, w = image->size().width, h = image->size().height;
    if (width - (L + R) < 0) return nullptr;
    QVGraphicsBeginImageContextWithOptions({width, h}, false, image->scale());
    // Narrowing drops a strip in front of the right cap: a 100-point image cut to 60 with caps of
    // 10 keeps its first 50 points and its last 10, drawn at x = 50. A piece of zero width comes
    // back null from imageWithCropRect and is skipped.
    if (width <= w) {
        if (auto left = imageWithCropRect(image, CGRectMake(0, 0, width - R, h))) left->drawAtPoint({0, 0});
        if (auto right = imageWithCropRect(image, CGRectMake(w - R, 0, R, h))) right->drawAtPoint({width - R, 0});
    } else {
        // Widening repeats the middle instead of stretching it: at width 150 the 80 points between
        // two 10-point caps are tiled over 130.
        if (auto left = imageWithCropRect(image, CGRectMake(0, 0, L, h))) left->drawAtPoint({0, 0});
        if (auto middle = imageWithCropRect(image, CGRectMake(L, 0, w - L - R, h)))
            middle->drawAsPatternInRect(CGRectMake(L, 0, width - L - R, h));
        if (auto right = imageWithCropRect(image, CGRectMake(w - R, 0, R, h))) right->drawAtPoint({width - R, 0});
    }
    return imageAndEnd();
}

UIImageRef imageWithWidth_leftCapWidth(const UIImageRef& image, CGFloat width, int32_t capWidth) {
    return imageWithWidth_leftCapWidth_rightCapWidth(image, width, capWidth, capWidth);
}

// Takes the rectangle in points of the image as displayed and cuts the matching part out of the
// stored bitmap. The result keeps scale and orientation, so it displays the same way round as the
// original.
UIImageRef imageWithCropRect(const UIImageRef& image, CGRect rect) {
    if (!image || rect.size.width == 0 || rect.size.height == 0) return nullptr;
    const CGFloat scale = image->scale();
    // The bitmap's own size in points, which differs from image->size() when the orientation is a
    // quarter turn.
    const CGSize stored = {static_cast<CGFloat>(image->CGImage()->width()) / scale,
                           static_cast<CGFloat>(image->CGImage()->height()) / scale};
    // Standardizing comes first because the mapping subtracts width and height and needs them
    // positive.
    CGRect r = storedRect(CGRectStandardize(rect), stored, image->imageOrientation());
    // Cropping a CGImage counts in pixels, while `r` is in points up to here.
    if (scale != 1) r = CGRectMultiply(r, scale);
    // A rectangle that reaches past the bitmap is cut down to it, so the result can be smaller
    // than asked.
    CGImageRef cropped = CGImageCreateWithImageInRect(image->CGImage(), r);
    return UIImage::imageWithCGImage_scale_orientation(cropped, scale, image->imageOrientation());
}

// Pads the shorter side and centres the image, filling with the colour that colorAtPixelX_y reads
// at x = width - 1, y = 0. A 100 by 60 image becomes 100 by 100 with bands of 20 above and below;
// one that is already square is returned as it is.
UIImageRef squareImage(const UIImageRef& image) {
    if (!image) return nullptr;
    const CGSize s = image->size();
    if (s.width == s.height) return image;
    const CGFloat side = std::max(s.width, s.height);
    const uint32_t corner = colorAtPixelX_y(image, static_cast<uint32_t>(s.width - 1), 0);
    // The context is opaque, so transparent parts of the image show the fill colour in the result.
    UIGraphicsBeginImageContextWithOptions({side, side}, true, image->scale());
    fill(colorFromPacked(corner), CGRectMake(0, 0, side, side));
    image->drawInRect_blendMode_alpha(CGRectCenterRectInRect(boundsOf(image), CGRectMake(0, 0, side, side)),
                                      kCGBlendModeNormal, 1);
    return imageAndEnd();
}

UIImageRef imageWithTint(const UIImageRef& image, const UIColorRef& color) {
    if (!image) return nullptr;
    UIGraphicsBeginImageContextWithOptions(image->size(), false, image->scale());
    fill(color, boundsOf(image));
    // The order matters: DestinationIn first trims the flat colour to the image's alpha, then
    // Multiply darkens it by the picture. An opaque white pixel ends up as the tint, and a black
    // one stays black.
    image->drawInRect_blendMode_alpha(boundsOf(image), kCGBlendModeDestinationIn, 1);
    image->drawInRect_blendMode_alpha(boundsOf(image), kCGBlendModeMultiply, 1);
    return imageAndEnd();
}

UIImageRef imageMaskWithColor(const UIImageRef& image, const UIColorRef& color) {
    if (!image) return nullptr;
    UIGraphicsBeginImageContextWithOptions(image->size(), false, image->scale());
    CGContextRef c = UIGraphicsGetCurrentContext();
    // The clip must be in place before the fill, so that the colour lands only where the image,
    // used as a mask, lets it through. Multiply over the still empty context leaves the colour
    // itself unchanged.
    CGContextClipToMask(c, boundsOf(image), image->CGImage());
    CGContextSetBlendMode(c, kCGBlendModeMultiply);
    fill(color, boundsOf(image));
    return imageAndEnd();
}

UIImageRef qv_flatImageWithColor(const UIImageRef& image, const UIColorRef& color) {
    if (!image) return nullptr;
    UIGraphicsBeginImageContextWithOptions(image->size(), false, image->scale());
    if (!UIGraphicsGetCurrentContext()) {
        NSLog("_flatImageWithColor: cannot draw into NULL context");
        UIGraphicsEndImageContext();
        return nullptr;
    }
    // The colour goes down first and DestinationIn then scales it by the image's alpha. The
    // picture's own colours vanish and only its shape remains; a half transparent pixel ends as
    // the colour at half strength.
    fill(color, boundsOf(image));
    image->drawAtPoint_blendMode_alpha({0, 0}, kCGBlendModeDestinationIn, 1);
    return imageAndEnd();
}

UIImageRef imageWithGradientAngle_startColor_endColor(const UIImageRef& image, float angle, const UIColorRef& startColor,
                                                       const UIColorRef& endColor) {
    if (!image || !startColor || !endColor) return nullptr;
    const CGSize size = image->size();
    // Scale 1 gives the result one pixel per point, whatever the scale of the source image.
    UIGraphicsBeginImageContextWithOptions(size, false, 1);
    CGContextRef c = UIGraphicsGetCurrentContext();
    if (!c) {
        UIGraphicsEndImageContext();
        return nullptr;
    }
    CGContextTranslateCTM(c, 0, size.height);
    CGContextScaleCTM(c, 1, -1);
    const CGRect bounds = CGRectMake(0, 0, size.width, size.height);
    // The angle is in radians: the end point is looked up half a turn (pi) round from the start.
    const CGPoint start = CGRectEdgePointAtAngle(bounds, angle);
    const CGPoint end = CGRectEdgePointAtAngle(bounds, angle + std::numbers::pi);
    // Gray colours are spread over red, green and blue.
    CGFloat components[8];
    // Each call writes red, green, blue and alpha, so the start colour fills entries 0 to 3 and
    // the end colour entries 4 to 7.
    startColor->CGColor()->getRGBA(components);
    endColor->CGColor()->getRGBA(components + 4);
    auto gradient = CGGradientCreateWithColorComponents(CGColorSpaceCreateDeviceRGB(), components, nullptr, 2);
    // The clip stays in force for both draws below, which keeps the gradient inside the mask. The
    // image has to go down before the gradient, because Multiply combines the gradient with the
    // pixels already there.
    CGContextClipToMask(c, bounds, image->CGImage());
    CGContextDrawImage(c, bounds, image->CGImage());
    CGContextSetBlendMode(c, kCGBlendModeMultiply);
    // The two flags carry the end colours on past both points, so corners beyond the gradient's
    // line are coloured too.
    CGContextDrawLinearGradient(c, gradient, start, end,
                                kCGGradientDrawsBeforeStartLocation | kCGGradientDrawsAfterEndLocation);
    return imageAndEnd();
}

// The canvas keeps the size of `image`, so whatever part of `dstRect` lies outside is cut off.
// Without `other` the result is a plain redraw of `image` at the screen's scale.
UIImageRef imageWithComposite_blendMode_dstRect(const UIImageRef& image, const UIImageRef& other, int32_t blendMode,
                                                CGRect dstRect) {
    if (!image) return nullptr;
    UIGraphicsBeginImageContextWithOptions(image->size(), false, 0);
    image->drawInRect_blendMode_alpha(boundsOf(image), kCGBlendModeNormal, 1);
    if (other) other->drawInRect_blendMode_alpha(dstRect, static_cast<CGBlendMode>(blendMode), 1);
    return imageAndEnd();
}

// With no rectangle given, `other` is stretched over the whole image, whatever its own
// proportions.
UIImageRef imageWithComposite_blendMode(const UIImageRef& image, const UIImageRef& other, int32_t blendMode) {
    return image ? imageWithComposite_blendMode_dstRect(image, other, blendMode, boundsOf(image)) : nullptr;
}

UIImageRef imageByRemovingPath(const UIImageRef& image, const UIBezierPathRef& path) {
    if (!image) return nullptr;
    const CGImageRef& cg = image->CGImage();
    const size_t w = cg->width(), h = cg->height();
    // Works at the bitmap's own pixel size, 4 bytes to a pixel, so the picture is not resampled.
    CGContextRef c = CGBitmapContextCreate(nullptr, w, h, 8, 4 * w, CGColorSpaceCreateDeviceRGB(),
                                           kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little);
    if (!c) return nullptr;
    // The bitmap is drawn before the flip because a plain bitmap context already has y growing
    // upward. The flip below serves the path alone, whose points count from the top left.
    CGContextDrawImage(c, CGRectMake(0, 0, static_cast<CGFloat>(w), static_cast<CGFloat>(h)), cg);
    if (path) {
        CGContextTranslateCTM(c, 0, static_cast<CGFloat>(h));
        CGContextScaleCTM(c, 1, -1);
        // Points to pixels on a copy: the caller's path object stays as it was.
        auto pixels = path->copy();
        pixels->applyTransform(CGAffineTransformMakeScale(image->scale(), image->scale()));
        CGContextAddPath(c, pixels->CGPath());
        // Clear mode makes the fill erase colour and alpha alike, which leaves a transparent hole
        // in the path's shape.
        CGContextSetBlendMode(c, kCGBlendModeClear);
        CGContextFillPath(c);
    }
    return UIImage::imageWithCGImage_scale_orientation(CGBitmapContextCreateImage(c), image->scale(),
                                                       image->imageOrientation());
}

UIImageRef mirroredImage(const UIImageRef& image) {
    if (!image) return nullptr;
    const CGSize s = image->size();
    UIGraphicsBeginImageContextWithOptions({2 * s.width, s.height}, false, 0);
    CGContextRef c = UIGraphicsGetCurrentContext();
    image->drawAtPoint({0, 0});
    // After the shift and the negative scale, x lands at 2 * width - x. For a 30-point image the
    // second draw therefore runs from 60 back to 30, and the two copies meet at their right edges.
    CGContextTranslateCTM(c, 2 * s.width, 0);
    CGContextScaleCTM(c, -1, 1);
    image->drawAtPoint({0, 0});
    return imageAndEnd();
}

// The left cap spans the whole original, so the column that stretches is the first one after the
// seam. That column mirrors the image's right edge, so stretching widens the middle without a
// visible join.
UIImageRef stretchableMirroredImage(const UIImageRef& image) {
    auto mirrored = mirroredImage(image);
    return mirrored ? mirrored->stretchableImageWithLeftCapWidth_topCapHeight(static_cast<int>(image->size().width), 0)
                    : nullptr;
}

// Returns one pixel as 0xAARRGGBB, with red, green and blue already multiplied by alpha: half
// transparent pure red reads as 0x80800000. A null image gives 0, and the position is asserted to
// lie inside the image.
uint32_t colorAtPixelX_y(const UIImageRef& image, uint32_t x, uint32_t y) {
    if (!image) return 0;
    const CGSize s = image->size();
    NSAssert(x < s.width && y < s.height, "Invalid parameter not satisfying: %@", "x < self.size.width && y < self.size.height");
    const CGFloat scale = image->scale();
    // x and y count points: at scale 2, x = 3 reads pixel column 6, the first of the two that the
    // point covers.
    CGImageRef one = CGImageCreateWithImageInRect(image->CGImage(), CGRectMake(x * scale, y * scale, 1, 1));
    NSAssert(one, "Invalid parameter not satisfying: %@", "imageRef");
    uint8_t argb[4] = {0, 0, 0, 0};
    // Alpha first in big-endian order fixes the bytes in memory as A, R, G, B on every machine,
    // and the shifts below depend on that.
    CGContextRef c = CGBitmapContextCreate(argb, 1, 1, 8, 4, CGColorSpaceCreateDeviceRGB(),
                                           kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Big);
    // This value equals an opaque white pixel, so a caller cannot tell the two cases apart.
    if (!c) return 0xFFFFFFFF;
    CGContextDrawImage(c, CGRectMake(0, 0, 1, 1), one);
    return static_cast<uint32_t>(argb[0]) << 24 | static_cast<uint32_t>(argb[1]) << 16 |
           static_cast<uint32_t>(argb[2]) << 8 | argb[3];
}

// Gives the caller no sign of failure: an image that cannot be encoded or a missing caches
// directory simply ends the call.
void dumpAsPNGToCachesNamed(const UIImageRef& image, const std::string& name) {
    auto png = UIImagePNGRepresentation(image);
    if (!png) return;
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    // The ending is compared in lower case but the name is written as given: `Shot.PNG` stays as
    // it is and `shot` becomes `shot.png`.
    const std::string file = name + (lower.ends_with("png") ? "" : ".png");
    const std::string caches = UIApplication_QVCompatibility::applicationCacheDirectory();
    // With an empty directory the path below would point at the root of the file system.
    if (caches.empty()) return;
    NSData::writeToFile_atomically(*png, caches + "/" + file, true);
}

UIImageRef image_inRect_withBacking(const UIImageRef& image, CGRect rect, const UIColorRef& backing) {
    return image_inRect_withBacking_opaque_scale(image, rect, backing, false, 0);
}

// The size of `rect` sets the canvas, while its origin only shifts where the image lands. The
// image is drawn at its own size, so a larger one is cut at the edges; without an image the result
// is the backing alone.
UIImageRef image_inRect_withBacking_opaque_scale(const UIImageRef& image, CGRect rect, const UIColorRef& backing,
                                                 bool opaque, CGFloat scale) {
    UIGraphicsBeginImageContextWithOptions(rect.size, opaque, scale);
    CGContextRef c = UIGraphicsGetCurrentContext();
    if (!c) {
        UIGraphicsEndImageContext();
        return nullptr;
    }
    fill(backing, CGRectMake(0, 0, rect.size.width, rect.size.height));
    if (image) {
        // Measured from the bottom-left corner, y upward.
        CGContextTranslateCTM(c, 0, rect.size.height);
        CGContextScaleCTM(c, 1, -1);
        const CGSize s = image->size();
        // Centres the image on the rectangle's middle, rounded to whole points. For a rectangle
        // (0, 0, 100, 50) and a 31 by 20 image, x is 50 - 15.5 = 34.5, rounded to 35, and y is 25
        // - 10 = 15.
        const CGRect at = CGRectMake(std::round(CGRectGetMidX(rect) - s.width / 2),
                                     std::round(CGRectGetMidY(rect) - s.height / 2), s.width, s.height);
        CGContextDrawImage(c, at, image->CGImage());
    }
    return imageAndEnd();
}

UIImageRef imageWithSolidColor_atSize(const UIColorRef& color, CGSize size) {
    // A colour and a positive size are preconditions, asserted here instead of being answered with
    // null.
    NSParameterAssert(color);
    NSParameterAssert(size.width > 0 && size.height > 0);
    UIGraphicsBeginImageContextWithOptions(size, false, 1);
    fill(color, CGRectMake(0, 0, size.width, size.height));
    return imageAndEnd();
}

UIImageRef uncachedImageNamed(const std::string& name) {
    // Whatever follows the last dot counts as the extension: `icon` is looked up as `icon.png`,
    // `icon.jpg` stays, and `dot.small` gets no `.png`.
    const std::string file = std::filesystem::path(name).has_extension() ? name : name + ".png";
    const auto path = NSBundle::mainBundle()->pathForResource_ofType(NSString::stringByDeletingPathExtension(file),
                                                                     NSString::pathExtension(file));
    // Loading by path goes round the cache that UIImage::imageNamed keeps, so each call reads the
    // file again.
    return path ? UIImage::imageWithContentsOfFile(*path) : nullptr;
}

UIImageRef makeDottedLineImageinRect(CGRect rect) {
    const size_t w = static_cast<size_t>(rect.size.width), h = static_cast<size_t>(rect.size.height);
    CGContextRef c = CGBitmapContextCreate(nullptr, w, h, 8, 4 * w, CGColorSpaceCreateDeviceRGB(),
                                           kCGImageAlphaPremultipliedFirst);
    if (!c) return nullptr;
    CGContextSetGrayStrokeColor(c, 0.5, 1);
    CGContextSetLineWidth(c, 1);
    // One pixel painted, two left blank. The phase of 1 starts the pattern just past its painted
    // pixel, so the line opens with the two blank ones.
    const CGFloat dash[] = {1, 2};
    CGContextSetLineDash(c, 1, dash, 2);
    CGContextMoveToPoint(c, rect.origin.x, rect.origin.y);
    CGContextAddLineToPoint(c, rect.size.width, rect.size.height);
    CGContextStrokePath(c);
    CGImageRef cut = CGImageCreateWithImageInRect(CGBitmapContextCreateImage(c), rect);
    return UIImage::imageWithCGImage(cut);
}

UIImageRef scaledImageWithData(const std::vector<uint8_t>& data) {
    auto image = UIImage::imageWithData(data);
    const CGFloat scale = UIScreen::mainScreen()->scale();
    if (!image || scale <= 1) return image;
    // Only the scale label changes, not the pixels: on a scale 2 screen a picture of 100 by 60
    // pixels becomes 50 by 30 points.
    return UIImage::imageWithCGImage_scale_orientation(image->CGImage(), scale, image->imageOrientation());
}

UIImageRef colorSliceImageWithColor_height(const UIColorRef& color, float height) {
    UIGraphicsBeginImageContextWithOptions({1, height}, false, UIScreen::mainScreen()->scale());
    // Without a context the fill is skipped, but imageAndEnd still runs so that the begin above
    // has its matching end.
    if (UIGraphicsGetCurrentContext()) fill(color, CGRectMake(0, 0, 1, height));
    return imageAndEnd();
}

namespace {
UIImageRef roundedCorners(const UIColorRef& color, UIImageRenderingMode mode) {
    UIGraphicsBeginImageContextWithOptions({11, 11}, false, 0);
    if (color) color->setFill();
    UIBezierPath::bezierPathWithRoundedRect_cornerRadius(CGRectMake(0, 0, 11, 11), 3)->fill();
    auto image = imageAndEnd();
    // Insets of 5 on each side of the 11-point square leave one point in the middle to stretch,
    // and they enclose the 3-point corners, which therefore keep their shape at any size.
    return image ? image->resizableImageWithCapInsets(UIEdgeInsetsMake(5, 5, 5, 5))->imageWithRenderingMode(mode) : nullptr;
}
} // namespace

// In template mode a view draws the shape in its tint colour, so only the alpha of `color` shows
// there.
UIImageRef roundedCornerRectangleWithColor(const UIColorRef& color) {
    return roundedCorners(color, UIImageRenderingModeAlwaysTemplate);
}

// Automatic mode leaves the choice to the place of use, so `color` is visible wherever images are
// not treated as templates.
UIImageRef roundedCornerRectangleWithColorNoTemplate(const UIColorRef& color) {
    return roundedCorners(color, UIImageRenderingModeAutomatic);
}

} // namespace UIImage_QVAdditions

CGImageRef CGImageCreateWithURL(const std::shared_ptr<const NSURL>& url) {
    CGImageSourceRef source = CGImageSourceCreateWithURL(url);
    // Index 0 takes the first picture when the source holds several.
    return source ? CGImageSourceCreateImageAtIndex(source, 0) : nullptr;
}

CGContextRef CGBitmapContextCreateWithImage(const CGImageRef& image) {
    if (!image) return nullptr;
    const size_t w = image->width(), h = image->height();
    // Alpha last gives the bytes R, G, B, A, the order in which CGImageCreateFromImageAdjustingHSL
    // indexes them.
    CGContextRef c = CGBitmapContextCreate(nullptr, w, h, 8, 4 * w, CGColorSpaceCreateDeviceRGB(),
                                           kCGImageAlphaPremultipliedLast);
    if (!c) return nullptr;
    CGContextDrawImage(c, CGRectMake(0, 0, static_cast<CGFloat>(w), static_cast<CGFloat>(h)), image);
    return c;
}

// Works in hue, saturation and value, where value is the largest channel, not lightness. Hue is a
// shift in degrees; saturation and brightness are percentages from -100 to 100. Settings that
// change nothing return the same image, without a copy.
CGImageRef CGImageCreateFromImageAdjustingHSL(const CGImageRef& image, float hue, float saturation, float brightness) {
    float h = hue / 360.0f;
    // A shift of -90 becomes 0.75 of a turn. One turn is added here and at most one is taken off
    // below, so the hue must lie between -360 and 360.
    if (h < 0) h += 1;
    const float s = saturation / 100.0f, v = brightness / 100.0f;
    if (s == 0 && v == 0 && (h == 0 || h == 1)) return image;
    CGContextRef c = CGBitmapContextCreateWithImage(image);
    if (!c) return nullptr;
    // Moves a value part of the way towards 0 or 1: a change of -0.25 takes 0.8 to 0.6, and +0.25
    // takes it to 0.85. Changes within -1 to 1 thus cannot leave the range.
    auto adjust = [](float value, float change) {
        return change < 0 ? value * (1 + change) : change > 0 ? value + change * (1 - value) : value;
    };
    uint8_t* data = c->data();
    for (size_t y = 0; y < c->height(); ++y) {
        // Rows are located through bytesPerRow, since a row may be longer than 4 * width. The
        // fourth byte of each pixel, alpha, is left as it was.
        uint8_t* p = data + y * c->bytesPerRow();
        for (size_t x = 0; x < c->width(); ++x, p += 4) {
            const float r = p[0] / 255.0f, g = p[1] / 255.0f, b = p[2] / 255.0f;
            const float mx = std::max({r, g, b}), mn = std::min({r, g, b});
            // The test for 0 keeps a black pixel from dividing by zero; black and gray pixels get
            // saturation 0 and hue 0.
            float value = mx, sat = mx == 0 ? 0 : (mx - mn) / mx, hh = 0;
            if (sat != 0) {
                const float d = mx - mn;
                // Hue counts in sixths of a turn, with red at 0, green at 2 and blue at 4. For red
                // 1, green 0 and blue 0.5 it is -0.5, which wraps to 5.5.
                if (mx == r) hh = (g - b) / d;
                else if (mx == g) hh = 2 + (b - r) / d;
                else hh = 4 + (r - g) / d;
                if (hh < 0) hh += 6;
            }
            float nh = hh / 6 + h;
            if (nh > 1) nh -= 1;
            sat = adjust(sat, s);
            value = adjust(value, v);
            // A full turn is the same hue as 0. Left at 1 it would give sector 6 and fall into the
            // default branch, which is meant for sector 5.
            if (nh == 1) nh = 0;
            float nr = value, ng = value, nb = value;
            if (sat != 0) {
                const float hs = nh * 6;
                // The sector tells which channels are largest and smallest, and `f` how far the
                // hue has moved through it. With value and saturation 1 and nh = 0.25, hs is 1.5:
                // sector 1, f = 0.5 and q = 0.5, giving (0.5, 1, 0).
                const int sector = static_cast<int>(hs);
                const float f = hs - sector, pp = value * (1 - sat), q = value * (1 - sat * f), t = value * (1 - sat * (1 - f));
                switch (sector) {
                case 0: nr = value, ng = t, nb = pp; break;
                case 1: nr = q, ng = value, nb = pp; break;
                case 2: nr = pp, ng = value, nb = t; break;
                case 3: nr = pp, ng = q, nb = value; break;
                case 4: nr = t, ng = pp, nb = value; break;
                default: nr = value, ng = pp, nb = q; break;
                }
            }
            // The clamp guards the conversion, as a float outside the byte's range has no defined
            // result. The cast drops the fraction, so 0.5 becomes 127.
            p[0] = static_cast<uint8_t>(std::clamp(nr, 0.0f, 1.0f) * 255);
            p[1] = static_cast<uint8_t>(std::clamp(ng, 0.0f, 1.0f) * 255);
            p[2] = static_cast<uint8_t>(std::clamp(nb, 0.0f, 1.0f) * 255);
        }
    }
    return CGBitmapContextCreateImage(c);
}

void CGContextDrawStretchableImage(const CGContextRef& context, CGRect rect, const CGImageRef& image,
                                   float leftCapWidth, float topCapHeight) {
    if (!context || !image) return;
    const CGFloat Wi = static_cast<CGFloat>(image->width()), Hi = static_cast<CGFloat>(image->height());
    // Just one pixel lies between the caps in each direction: a 21 by 11 image with caps of 10 and
    // 5 gets R = 10 and B = 5.
    const CGFloat L = leftCapWidth, T = topCapHeight, R = Wi - L - 1, B = Hi - T - 1;
    const CGFloat minX = CGRectGetMinX(rect), minY = CGRectGetMinY(rect), maxX = CGRectGetMaxX(rect),
                  maxY = CGRectGetMaxY(rect);
    // The middle cells take what the caps leave: a rectangle 100 wide with L = R = 10 gives Mw =
    // 80. The rectangle must be at least as large as the caps together, or these turn negative.
    const CGFloat Mw = rect.size.width - L - R, Mh = rect.size.height - T - B;
    // Sources count from the bitmap's top row, while destinations expect a context with y growing
    // upward. That is why the top pieces go to maxY - T and the bottom ones to minY.
    const struct {
        CGRect source, destination;
    } pieces[] = {
        {CGRectMake(0, 0, L, T), CGRectMake(minX, maxY - T, L, T)},
        {CGRectMake(L, 0, 1, T), CGRectMake(minX + L, maxY - T, Mw, T)},
        {CGRectMake(Wi - R, 0, R, T), CGRectMake(maxX - R, maxY - T, R, T)},
        {CGRectMake(0, T, L, 1), CGRectMake(minX, minY + B, L, Mh)},
        {CGRectMake(L, T, 1, 1), CGRectMake(minX + L, minY + B, Mw, Mh)},
        {CGRectMake(Wi - R, T, R, 1), CGRectMake(maxX - R, minY + B, R, Mh)},
        {CGRectMake(0, Hi - B, L, B), CGRectMake(minX, minY, L, B)},
        {CGRectMake(L, Hi - B, 1, B), CGRectMake(minX + L, minY, Mw, B)},
        {CGRectMake(Wi - R, Hi - B, R, B), CGRectMake(maxX - R, minY, R, B)},
    };
    // A piece that cannot be cut out is skipped, and the others are still drawn.
    for (const auto& piece : pieces)
        if (CGImageRef part = CGImageCreateWithImageInRect(image, piece.source))
            CGContextDrawImage(context, piece.destination, part);
}
