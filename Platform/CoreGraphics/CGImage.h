#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "CoreGraphics/CGColor.h"

enum CGImageAlphaInfo : uint32_t {
    kCGImageAlphaNone = 0,
    kCGImageAlphaPremultipliedLast = 1,
    kCGImageAlphaPremultipliedFirst = 2,
    kCGImageAlphaLast = 3,
    kCGImageAlphaFirst = 4,
    kCGImageAlphaNoneSkipLast = 5,
    kCGImageAlphaNoneSkipFirst = 6,
    kCGImageAlphaOnly = 7,
};

using CGBitmapInfo = uint32_t;
inline constexpr CGBitmapInfo kCGBitmapAlphaInfoMask = 0x1F;
inline constexpr CGBitmapInfo kCGBitmapByteOrderMask = 0x7000;
inline constexpr CGBitmapInfo kCGBitmapByteOrderDefault = 0;
inline constexpr CGBitmapInfo kCGBitmapByteOrder16Little = 1 << 12;
inline constexpr CGBitmapInfo kCGBitmapByteOrder32Little = 2 << 12;
inline constexpr CGBitmapInfo kCGBitmapByteOrder16Big = 3 << 12;
inline constexpr CGBitmapInfo kCGBitmapByteOrder32Big = 4 << 12;

enum CGInterpolationQuality {
    kCGInterpolationDefault = 0,
    kCGInterpolationNone = 1,
    kCGInterpolationLow = 2,
    kCGInterpolationMedium = 4,
    kCGInterpolationHigh = 3,
};

// Immutable bytes shared by images and the contexts they come from.
class CGDataProvider {
public:
    explicit CGDataProvider(std::shared_ptr<const std::vector<uint8_t>> bytes) : bytes_(std::move(bytes)) {}
    const std::vector<uint8_t>& bytes() const { return *bytes_; }
    const std::shared_ptr<const std::vector<uint8_t>>& sharedBytes() const { return bytes_; }

private:
    std::shared_ptr<const std::vector<uint8_t>> bytes_;
};
using CGDataProviderRef = std::shared_ptr<const CGDataProvider>;

CGDataProviderRef CGDataProviderCreateWithData(const void* bytes, size_t length);
CGDataProviderRef CGDataProviderCreateWithBytes(std::vector<uint8_t> bytes);
std::vector<uint8_t> CGDataProviderCopyData(const CGDataProviderRef& provider);

struct _cairo_surface;

// Images, bitmaps and contexts larger than this on a side cannot become Cairo surfaces.
inline constexpr size_t kCGImageMaxSide = 32767;

// A bitmap image in one of the pixel layouts of this layer: 8-bit RGB in 32 bits with alpha first or
// last (premultiplied, straight or skipped) in either byte order, packed 24-bit RGB, 16-bit xRGB1555,
// 8-bit gray (with or without alpha), alpha only, and image masks (1 or 8 bits, 0 paints).
class CGImage {
public:
    CGImage(size_t width, size_t height, size_t bitsPerComponent, size_t bitsPerPixel, size_t bytesPerRow,
            CGColorSpaceRef space, CGBitmapInfo info, CGDataProviderRef provider, bool isMask, bool interpolate);
    ~CGImage();
    CGImage(const CGImage&) = delete;
    CGImage& operator=(const CGImage&) = delete;

    size_t width() const { return width_; }
    size_t height() const { return height_; }
    size_t bitsPerComponent() const { return bitsPerComponent_; }
    size_t bitsPerPixel() const { return bitsPerPixel_; }
    size_t bytesPerRow() const { return bytesPerRow_; }
    const CGColorSpaceRef& colorSpace() const { return space_; }
    CGBitmapInfo bitmapInfo() const { return info_; }
    CGImageAlphaInfo alphaInfo() const { return static_cast<CGImageAlphaInfo>(info_ & kCGBitmapAlphaInfoMask); }
    bool isMask() const { return isMask_; }
    bool shouldInterpolate() const { return interpolate_; }
    const CGDataProviderRef& dataProvider() const { return provider_; }
    const uint8_t* bytes() const { return provider_->bytes().data(); }

    // The pixels as a Cairo ARGB32 (or RGB24 when opaque) surface, made on first use; owned by the image.
    _cairo_surface* surface() const;
    // Coverage as a Cairo A8 surface: the alpha of colour images, the gray of gray images without alpha,
    // the inverted samples of masks. Owned by the image.
    _cairo_surface* coverage() const;

    // True for layouts this layer reads.
    static bool isSupportedLayout(size_t bitsPerComponent, size_t bitsPerPixel, const CGColorSpaceRef& space,
                                  CGBitmapInfo info, bool isMask);

private:
    size_t width_, height_, bitsPerComponent_, bitsPerPixel_, bytesPerRow_;
    CGColorSpaceRef space_;
    CGBitmapInfo info_;
    CGDataProviderRef provider_;
    bool isMask_, interpolate_;
    mutable std::once_flag surfaceOnce_, coverageOnce_;
    mutable _cairo_surface* surface_ = nullptr;
    mutable _cairo_surface* coverage_ = nullptr;
    mutable std::vector<uint8_t> converted_, coverageBytes_;
};
using CGImageRef = std::shared_ptr<const CGImage>;

// nullptr when the layout is not one of those above or the bytes are too few.
CGImageRef CGImageCreate(size_t width, size_t height, size_t bitsPerComponent, size_t bitsPerPixel, size_t bytesPerRow,
                         const CGColorSpaceRef& space, CGBitmapInfo bitmapInfo, const CGDataProviderRef& provider,
                         const CGFloat* decode, bool shouldInterpolate, int intent = 0);
CGImageRef CGImageMaskCreate(size_t width, size_t height, size_t bitsPerComponent, size_t bitsPerPixel,
                             size_t bytesPerRow, const CGDataProviderRef& provider, const CGFloat* decode,
                             bool shouldInterpolate);
// The part of the image inside rect (pixels, top-left origin), made integral and clipped to the
// image; nullptr when nothing is left.
CGImageRef CGImageCreateWithImageInRect(const CGImageRef& image, CGRect rect);
CGImageRef CGImageCreateCopy(const CGImageRef& image);
// The image painted through a mask scaled to its size: an image mask's samples inverted (0 paints),
// a gray image's gray (white paints), or another image's alpha. The result is 32-bit premultiplied
// ARGB (little-endian). nullptr without an image or a mask.
CGImageRef CGImageCreateWithMask(const CGImageRef& image, const CGImageRef& mask);

size_t CGImageGetWidth(const CGImageRef& image);
size_t CGImageGetHeight(const CGImageRef& image);
size_t CGImageGetBitsPerComponent(const CGImageRef& image);
size_t CGImageGetBitsPerPixel(const CGImageRef& image);
size_t CGImageGetBytesPerRow(const CGImageRef& image);
CGImageAlphaInfo CGImageGetAlphaInfo(const CGImageRef& image);
CGBitmapInfo CGImageGetBitmapInfo(const CGImageRef& image);
CGColorSpaceRef CGImageGetColorSpace(const CGImageRef& image);
CGDataProviderRef CGImageGetDataProvider(const CGImageRef& image);
bool CGImageIsMask(const CGImageRef& image);
