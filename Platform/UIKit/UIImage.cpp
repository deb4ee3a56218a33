/*
 * Loads, caches, varies, draws and encodes bitmaps that carry a scale and an orientation. Lookups
 * by name, path or bytes meet in one decode step, and a failed decode comes back as nullptr.
 * Variants with other caps or modes are set up on a copy, so an image already handed out or cached
 * keeps its look. Apart from the pattern fill, drawing goes through drawUpright, which cuts
 * resizable images into nine parts and leaves the flipping and turning to drawOriented. Without a
 * current context the drawing calls do nothing.
 */
#include "UIKit/UIImage.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <numbers>

#include "Foundation/NSBundle.h"
#include "Foundation/NSData.h"
#include "Foundation/NSFileManager.h"
#include "Foundation/NSPathUtilities.h"
#include "ImageIO/CGImageSource.h"
#include "UIKit/UIColor.h"
#include "UIKit/UIGraphics.h"
#include "UIKit/UIMemoryWarning.h"
#include "UIKit/UIScreen.h"

namespace {
CGFloat scaleFromFileName(const std::string& path) {
    const std::string stem = std::filesystem::path(path).stem().string();
    for (int s = 2; s <= 3; ++s)
        if (stem.size() > 3 && stem.ends_with("@" + std::to_string(s) + "x")) return s;
    return 1;
}

// True for the quarter turns, where the bitmap's width is shown as height and the reverse.
bool isRotated(UIImageOrientation o) {
    return o == UIImageOrientationLeft || o == UIImageOrientationRight || o == UIImageOrientationLeftMirrored ||
           o == UIImageOrientationRightMirrored;
}
} // namespace

// A scale of zero or less becomes 1, because size() and the nine-part drawing divide by it.
UIImage::UIImage(CGImageRef image, CGFloat scale, UIImageOrientation orientation)
    : image_(std::move(image)), scale_(scale > 0 ? scale : 1), orientation_(orientation) {}

std::shared_ptr<UIImage> UIImage::imageNamed(const std::string& name) {
    if (name.empty()) return nullptr;
    // Kept until a memory warning: the same few artwork files are asked for by every screen.
    static auto& named = UIMemoryWarning::kept<std::map<std::string, std::shared_ptr<UIImage>>>();
    std::mutex& mutex = named.mutex;
    auto& cache = named.contents;
    const int screenScale = static_cast<int>(std::lround(UIScreen::mainScreen()->scale()));
    // Kept per folder as well: an image of another main bundle (set since) is not this one's.
    const std::string dir = NSBundle::mainBundle()->resourcePath();
    const std::string key = dir + "/" + name + "@" + std::to_string(screenScale);
    {
        // The lock covers the lookup only and is released before the files are read, so a slow
        // load does not hold up other names. Two threads may therefore load the same image at
        // once.
        std::lock_guard lock(mutex);
        if (auto it = cache.find(key); it != cache.end()) return it->second;
    }
    const std::filesystem::path asked(name);
    std::string stem = name, ext = asked.extension().string();
    // Only these lowercase endings count as an extension. "icon.v2" keeps its whole name as the
    // stem and is tried as "icon.v2.png" and "icon.v2.jpg".
    if (ext == ".png" || ext == ".jpg" || ext == ".jpeg") stem = name.substr(0, name.size() - ext.size());
    else ext.clear();
    const std::vector<std::string> extensions = ext.empty() ? std::vector<std::string>{".png", ".jpg"} : std::vector{ext};
    std::vector<int> scales{screenScale};
    for (int s : {3, 2, 1})
        if (s != screenScale) scales.push_back(s);
    std::shared_ptr<UIImage> image;
    for (int s : scales) {
        for (const std::string& e : extensions) {
            // The scale goes to the image along with the suffix, so variants agree in points: 40
            // pixels at @2x and 20 pixels without a suffix are both 20 points wide.
            const std::string file = dir + "/" + stem + (s == 1 ? "" : "@" + std::to_string(s) + "x") + e;
            // The read is the only look: a file that is missing or cannot be looked at is passed over.
            if (auto data = NSData::dataWithContentsOfFile(file)) image = imageWithData_scale(*data, s);
            // A file that was read but did not decode leaves image null, and the search goes on to
            // the next candidate.
            if (image) break;
        }
        if (image) break;
    }
    if (image) {
        std::lock_guard lock(mutex);
        // If another thread stored the key first, emplace keeps that entry, and this call still
        // returns the image it loaded itself.
        cache.emplace(key, image);
    }
    return image;
}

std::shared_ptr<UIImage> UIImage::imageWithContentsOfFile(const std::string& path) {
    auto data = NSData::dataWithContentsOfFile(path);
    return data ? imageWithData_scale(*data, scaleFromFileName(path)) : nullptr;
}

std::shared_ptr<UIImage> UIImage::imageWithData(const std::vector<uint8_t>& data) { return imageWithData_scale(data, 1); }

std::shared_ptr<UIImage> UIImage::imageWithData_scale(const std::vector<uint8_t>& data, CGFloat scale) {
    CGImageRef image = ImageIODecode(data.data(), data.size());
    return image ? std::make_shared<UIImage>(std::move(image), scale, UIImageOrientationUp) : nullptr;
}

std::shared_ptr<UIImage> UIImage::imageWithCGImage(const CGImageRef& image) {
    return imageWithCGImage_scale_orientation(image, 1, UIImageOrientationUp);
}

std::shared_ptr<UIImage> UIImage::imageWithCGImage_scale_orientation(const CGImageRef& image, CGFloat scale,
                                                                     UIImageOrientation orientation) {
    return image ? std::make_shared<UIImage>(image, scale, orientation) : nullptr;
}

// In points and as displayed: 200 by 100 pixels at scale 2 give {100, 50}, or {50, 100} when the
// orientation is a quarter turn.
CGSize UIImage::size() const {
    const CGFloat w = static_cast<CGFloat>(image_->width()) / scale_, h = static_cast<CGFloat>(image_->height()) / scale_;
    return isRotated(orientation_) ? CGSize{h, w} : CGSize{w, h};
}

// The start of each changed variant. Caps and both modes are carried over, so a resizable image
// given another rendering mode stays resizable.
std::shared_ptr<UIImage> UIImage::copyWith() const {
    auto copy = std::make_shared<UIImage>(image_, scale_, orientation_);
    copy->capInsets_ = capInsets_;
    copy->resizingMode_ = resizingMode_;
    copy->renderingMode_ = renderingMode_;
    return copy;
}

std::shared_ptr<UIImage> UIImage::resizableImageWithCapInsets(UIEdgeInsets insets) const {
    return resizableImageWithCapInsets_resizingMode(insets, UIImageResizingModeTile);
}

std::shared_ptr<UIImage> UIImage::resizableImageWithCapInsets_resizingMode(UIEdgeInsets insets,
                                                                           UIImageResizingMode mode) const {
    auto copy = copyWith();
    copy->capInsets_ = insets;
    copy->resizingMode_ = mode;
    return copy;
}

std::shared_ptr<UIImage> UIImage::stretchableImageWithLeftCapWidth_topCapHeight(int leftCapWidth, int topCapHeight) const {
    const CGSize s = size();
    // The far cap takes what is left after the near cap and one point: width 21 with a left cap of
    // 10 gives a right cap of 10. A near cap of 0 leaves the far cap at 0, so the whole axis
    // stretches. The maximum keeps a cap larger than the image from making the far one negative.
    const CGFloat right = leftCapWidth > 0 ? std::max(CGFloat(0), s.width - leftCapWidth - 1) : 0;
    const CGFloat bottom = topCapHeight > 0 ? std::max(CGFloat(0), s.height - topCapHeight - 1) : 0;
    return resizableImageWithCapInsets_resizingMode(
        UIEdgeInsetsMake(topCapHeight, leftCapWidth, bottom, right), UIImageResizingModeStretch);
}

std::shared_ptr<UIImage> UIImage::imageWithRenderingMode(UIImageRenderingMode mode) const {
    auto copy = copyWith();
    copy->renderingMode_ = mode;
    return copy;
}

void UIImage::drawAtPoint(CGPoint point) const { drawInRect({point, size()}); }

void UIImage::drawAtPoint_blendMode_alpha(CGPoint point, CGBlendMode mode, CGFloat alpha) const {
    drawInRect_blendMode_alpha({point, size()}, mode, alpha);
}

void UIImage::drawInRect(CGRect rect) const { drawInRect_blendMode_alpha(rect, kCGBlendModeNormal, 1); }

void UIImage::drawInRect_blendMode_alpha(CGRect rect, CGBlendMode mode, CGFloat alpha) const {
    CGContextRef c = UIGraphicsGetCurrentContext();
    if (!c) return;
    // Blend mode and alpha are set inside the saved state, so they hold for each piece drawUpright
    // draws and do not leak into the caller's later drawing.
    CGContextSaveGState(c);
    CGContextSetBlendMode(c, mode);
    CGContextSetAlpha(c, alpha);
    drawUpright(c, rect, nullptr);
    CGContextRestoreGState(c);
}

void UIImage::drawInRect_tintColor(CGRect rect, const std::shared_ptr<UIColor>& tintColor) const {
    CGContextRef c = UIGraphicsGetCurrentContext();
    if (!c) return;
    CGContextSaveGState(c);
    // A null tint makes drawUpright paint the bitmap's own colours, so a template image drawn
    // without a tintColor looks like an ordinary one.
    drawUpright(c, rect, renderingMode_ == UIImageRenderingModeAlwaysTemplate ? tintColor : nullptr);
    CGContextRestoreGState(c);
}

void UIImage::drawAsPatternInRect(CGRect rect) const {
    CGContextRef c = UIGraphicsGetCurrentContext();
    if (!c) return;
    CGContextSaveGState(c);
    // The tiled draw fills the whole clip area, so the clip is what confines it to rect. It is set
    // before the flip below because rect is given in the top-left space.
    CGContextClipToRect(c, rect);
    const CGSize s = size();
    // Tiles in the top-left space: flip so each tile is upright, tiles starting at the origin.
    CGContextTranslateCTM(c, 0, s.height);
    CGContextScaleCTM(c, 1, -1);
    CGContextDrawTiledImage(c, CGRectMake(0, 0, s.width, s.height), image_);
    CGContextRestoreGState(c);
}

namespace {
// Draws a bitmap upright into rect of a top-left (UIKit) space, turned by its orientation.
void drawOriented(const CGContextRef& c, CGRect rect, const CGImageRef& image, UIImageOrientation o,
                  const std::shared_ptr<UIColor>& tint) {
    CGContextSaveGState(c);
    const CGFloat w = rect.size.width, h = rect.size.height;
    // Moves the origin to the rectangle's bottom left and turns y upward, the way
    // CGContextDrawImage expects it. With y 10 and height 20, the image's top at local y 20 lands
    // on 30 - 20 = 10.
    CGContextTranslateCTM(c, rect.origin.x, rect.origin.y + h);
    CGContextScaleCTM(c, 1, -1);
    // Each turn swings the bitmap out of the rectangle, and the translation brings it back. For
    // Left, a bitmap point (x, y) goes to (w - y, x), which stays within w by h because x runs to
    // h and y to w.
    CGAffineTransform t = CGAffineTransformIdentity;
    switch (o) {
    case UIImageOrientationDown:
    case UIImageOrientationDownMirrored:
        t = CGAffineTransformRotate(CGAffineTransformTranslate(t, w, h), std::numbers::pi);
        break;
    case UIImageOrientationLeft:
    case UIImageOrientationLeftMirrored:
        t = CGAffineTransformRotate(CGAffineTransformTranslate(t, w, 0), std::numbers::pi / 2);
        break;
    case UIImageOrientationRight:
    case UIImageOrientationRightMirrored:
        t = CGAffineTransformRotate(CGAffineTransformTranslate(t, 0, h), -std::numbers::pi / 2);
        break;
    default: break;
    }
    // The mirroring is added last and so acts first, along the bitmap's own x axis. That axis is h
    // long for the quarter turns, hence the shift by h there and by w otherwise.
    switch (o) {
    case UIImageOrientationUpMirrored:
    case UIImageOrientationDownMirrored: t = CGAffineTransformScale(CGAffineTransformTranslate(t, w, 0), -1, 1); break;
    case UIImageOrientationLeftMirrored:
    case UIImageOrientationRightMirrored: t = CGAffineTransformScale(CGAffineTransformTranslate(t, h, 0), -1, 1); break;
    default: break;
    }
    CGContextConcatCTM(c, t);
    const bool rotated = isRotated(o);
    // Given in the bitmap's axes before the turn: for a 30 by 20 rectangle and a quarter turn it
    // is 20 by 30, which the turn lays exactly over the rectangle.
    const CGRect target = rotated ? CGRectMake(0, 0, h, w) : CGRectMake(0, 0, w, h);
    if (tint) {
        // The bitmap serves as a mask and the colour is filled through it, so its own colours do
        // not show. The mask lasts until the state is restored below.
        CGContextClipToMask(c, target, image);
        CGContextSetFillColorWithColor(c, tint->CGColor());
        CGContextFillRect(c, target);
    } else {
        CGContextDrawImage(c, target, image);
    }
    CGContextRestoreGState(c);
}
} // namespace

void UIImage::drawUpright(const CGContextRef& c, CGRect rect, const std::shared_ptr<UIColor>& tint) const {
    if (CGRectIsEmpty(rect)) return;
    // A negative width or height is turned into a positive one from the opposite corner, as the
    // part edges below are measured from the top left.
    rect = CGRectStandardize(rect);
    const UIEdgeInsets caps = capInsets_;
    const bool resizable = caps.left > 0 || caps.right > 0 || caps.top > 0 || caps.bottom > 0;
    // Caps are honoured only for upright images; one with another orientation is drawn whole and
    // scaled to the rectangle.
    if (!resizable || orientation_ != UIImageOrientationUp) return drawOriented(c, rect, image_, orientation_, tint);

    // Nine parts: corners at their size, edges stretched along one axis, the middle along both.
    const CGSize s = size();
    // The cuts in the image (xs, ys) and in the rectangle (xd, yd), all in points. A 21-point
    // image with side caps of 10, drawn 100 wide at x 0, is cut at 0, 10, 11, 21 and placed at 0,
    // 10, 90, 100, so one point spreads over 80.
    const CGFloat xs[4] = {0, caps.left, s.width - caps.right, s.width};
    const CGFloat ys[4] = {0, caps.top, s.height - caps.bottom, s.height};
    const CGFloat xd[4] = {rect.origin.x, rect.origin.x + caps.left, CGRectGetMaxX(rect) - caps.right, CGRectGetMaxX(rect)};
    const CGFloat yd[4] = {rect.origin.y, rect.origin.y + caps.top, CGRectGetMaxY(rect) - caps.bottom, CGRectGetMaxY(rect)};
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) {
            // The bitmap is cut in pixels, so points are multiplied by the scale: 10 to 11 at
            // scale 2 is the two pixels from 20.
            CGRect src = CGRectMake(xs[col] * scale_, ys[row] * scale_, (xs[col + 1] - xs[col]) * scale_,
                                    (ys[row + 1] - ys[row]) * scale_);
            const CGRect dst = CGRectMake(xd[col], yd[row], xd[col + 1] - xd[col], yd[row + 1] - yd[row]);
            // Caps that meet leave no middle to stretch: the pixel column (or row) where they meet stretches.
            bool meeting = false;
            if (col == 1 && src.size.width <= 0 && xs[1] > 0) {
                // With a width of 20, caps of 10 and 10 and scale 2, this takes pixel column 19,
                // the last one of the left cap.
                src.origin.x = xs[1] * scale_ - 1;
                src.size.width = 1;
                meeting = true;
            }
            if (row == 1 && src.size.height <= 0 && ys[1] > 0) {
                src.origin.y = ys[1] * scale_ - 1;
                src.size.height = 1;
                meeting = true;
            }
            // Passes over parts with no area, such as the corners beside a cap of 0. The middle
            // also goes when the rectangle is narrower than both caps together.
            if (src.size.width <= 0 || src.size.height <= 0 || dst.size.width <= 0 || dst.size.height <= 0) continue;
            CGImageRef piece = CGImageCreateWithImageInRect(image_, src);
            if (!piece) continue;
            const CGSize pieceSize = {src.size.width / scale_, src.size.height / scale_};
            // One draw is enough for a stretched part or one already at its size. A tinted part is
            // stretched even in tile mode, and so is the single pixel line where caps meet.
            if (meeting || resizingMode_ == UIImageResizingModeStretch || tint ||
                (pieceSize.width == dst.size.width && pieceSize.height == dst.size.height)) {
                drawOriented(c, dst, piece, orientation_, tint);
                continue;
            }
            // Tiles at the piece's own size from the part's top left.
            CGContextSaveGState(c);
            CGContextClipToRect(c, dst);
            CGContextTranslateCTM(c, dst.origin.x, dst.origin.y);
            CGContextScaleCTM(c, 1, -1);
            // With y flipped, a tile 5 high spans -5 to 0, which lands from the part's top edge to
            // 5 below it.
            CGContextDrawTiledImage(c, CGRectMake(0, -pieceSize.height, pieceSize.width, pieceSize.height), piece);
            CGContextRestoreGState(c);
        }
}

std::string UIImage::description() const {
    char buffer[96];
    const CGSize s = size();
    std::snprintf(buffer, sizeof buffer, "<UIImage: %p>, {%g, %g}", static_cast<const void*>(this), s.width, s.height);
    return buffer;
}

std::optional<std::vector<uint8_t>> UIImageJPEGRepresentation(const std::shared_ptr<UIImage>& image, CGFloat quality) {
    // Only the bitmap reaches the encoder: scale, orientation, caps and tint are not passed on.
    return image ? ImageIOEncodeJPEG(image->CGImage(), quality) : std::nullopt;
}

std::optional<std::vector<uint8_t>> UIImagePNGRepresentation(const std::shared_ptr<UIImage>& image) {
    return image ? ImageIOEncodePNG(image->CGImage()) : std::nullopt;
}

bool UIImageWriteToSavedPhotosAlbum(const std::shared_ptr<UIImage>& image) {
    auto jpeg = UIImageJPEGRepresentation(image, 0.9);
    if (!jpeg) return false;
    const std::filesystem::path dir = NSApplicationDirectories::savedPhotos();
    std::error_code error;
    // The error is not looked at here; whether the write below succeeds decides the result.
    std::filesystem::create_directories(dir, error);
    static std::mutex mutex;
    // Lets one save at a time in this process walk through the names.
    std::lock_guard lock(mutex);
    // Written only to a name where nothing is, the next name tried when one is taken: no look decides
    // that a name is free, so a photo already saved is never written over.
    const std::string_view bytes(reinterpret_cast<const char*>(jpeg->data()), jpeg->size());
    for (int n = 1; n < 100000; ++n) {
        NSError failure;
        if (NSData::writeToNewFile(bytes, (dir / ("IMG_" + std::to_string(n) + ".jpg")).string(), &failure)) return true;
        // Only a taken name is worth another number; any other failure ends the search at once.
        if (failure.code != NSFileWriteFileExistsError) return false;
    }
    return false;
}
