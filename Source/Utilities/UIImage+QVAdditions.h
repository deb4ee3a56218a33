#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "CoreGraphics/CGContext.h"
#include "Foundation/NSURL.h"
#include "UIKit/UIBezierPath.h"
#include "UIKit/UIColor.h"
#include "UIKit/UIImage.h"

// Scaled, cropped, tinted, masked, composited and mirrored copies of images, and images made in code.
namespace UIImage_QVAdditions {

// Options of imageWithSize_options.
enum : int32_t { QVImageSizeExact = 0, QVImageSizeAspectFit = 1, QVImageSizeAspectFill = 2 };

// A copy scaled to size (exact), inside it (fit) or covering it (fill); never enlarged: a larger
// target is logged and answers the image itself. The copy is drawn at the main screen's scale and
// labelled with it, so its size in points is the target's.
UIImageRef imageWithSize_options(const UIImageRef& image, CGSize size, int32_t option);
// The same for a picture decoded smaller than the one it stands for, whose size is fullSize: the copy
// is the one the full picture would give (a full-size image comes back when it would be enlarged).
UIImageRef imageWithSize_options_fullSize(const UIImageRef& image, CGSize size, int32_t option, CGSize fullSize);
UIImageRef imageWithSize(const UIImageRef& image, CGSize size);
UIImageRef imageWithMaxBounds(const UIImageRef& image, CGSize size);
UIImageRef imageWithSize_preserveAspectRatio(const UIImageRef& image, CGSize size, bool preserveAspectRatio);
// Widened (the middle tiled) or narrowed to width, keeping both caps; nullptr when the caps do not fit.
UIImageRef imageWithWidth_leftCapWidth_rightCapWidth(const UIImageRef& image, CGFloat width, int32_t leftCapWidth,
                                                     int32_t rightCapWidth);
UIImageRef imageWithWidth_leftCapWidth(const UIImageRef& image, CGFloat width, int32_t capWidth);
// The part inside rect (points, in the image as displayed: its orientation is honoured); nullptr
// for an empty rect.
UIImageRef imageWithCropRect(const UIImageRef& image, CGRect rect);
UIImageRef squareImage(const UIImageRef& image);
UIImageRef imageWithTint(const UIImageRef& image, const UIColorRef& color);
UIImageRef imageMaskWithColor(const UIImageRef& image, const UIColorRef& color);
UIImageRef qv_flatImageWithColor(const UIImageRef& image, const UIColorRef& color);
UIImageRef imageWithGradientAngle_startColor_endColor(const UIImageRef& image, float angle, const UIColorRef& startColor,
                                                       const UIColorRef& endColor);
UIImageRef imageWithComposite_blendMode_dstRect(const UIImageRef& image, const UIImageRef& other, int32_t blendMode,
                                                CGRect dstRect);
UIImageRef imageWithComposite_blendMode(const UIImageRef& image, const UIImageRef& other, int32_t blendMode);
// A copy with the pixels inside the path (points, top-left origin) cleared. The caller's path is
// left as it is.
UIImageRef imageByRemovingPath(const UIImageRef& image, const UIBezierPathRef& path);
UIImageRef mirroredImage(const UIImageRef& image);
UIImageRef stretchableMirroredImage(const UIImageRef& image);
// 0xAARRGGBB of the pixel at (x, y) points, premultiplied as stored.
uint32_t colorAtPixelX_y(const UIImageRef& image, uint32_t x, uint32_t y);
// Writes the image as PNG into the caches directory (".png" added unless the name ends in "png").
void dumpAsPNGToCachesNamed(const UIImageRef& image, const std::string& name);

UIImageRef image_inRect_withBacking(const UIImageRef& image, CGRect rect, const UIColorRef& backing);
UIImageRef image_inRect_withBacking_opaque_scale(const UIImageRef& image, CGRect rect, const UIColorRef& backing,
                                                 bool opaque, CGFloat scale);
UIImageRef imageWithSolidColor_atSize(const UIColorRef& color, CGSize size);
UIImageRef uncachedImageNamed(const std::string& name);
UIImageRef makeDottedLineImageinRect(CGRect rect);
UIImageRef scaledImageWithData(const std::vector<uint8_t>& data);
UIImageRef colorSliceImageWithColor_height(const UIColorRef& color, float height);
UIImageRef roundedCornerRectangleWithColor(const UIColorRef& color);
UIImageRef roundedCornerRectangleWithColorNoTemplate(const UIColorRef& color);

} // namespace UIImage_QVAdditions

// The first image of an image file (a path or a file URL); nullptr when it cannot be read.
CGImageRef CGImageCreateWithURL(const std::shared_ptr<const NSURL>& url);
// A bitmap context of the image's pixel size (RGB, premultiplied alpha last) with the image drawn in it.
CGContextRef CGBitmapContextCreateWithImage(const CGImageRef& image);
// Hue shifted by degrees, saturation and brightness changed by percents.
CGImageRef CGImageCreateFromImageAdjustingHSL(const CGImageRef& image, float hue, float saturation, float brightness);
// Draws the image in nine parts over rect: corners as they are, the column leftCapWidth and the row
// topCapHeight (image pixels) stretched over the middle.
void CGContextDrawStretchableImage(const CGContextRef& context, CGRect rect, const CGImageRef& image,
                                   float leftCapWidth, float topCapHeight);
