/*
 * Wraps shared pixel bytes as bitmap images and turns them into Cairo surfaces. The creating
 * functions go through create(), which checks size, layout and byte count, so surface() and
 * coverage() can read rows without checking again. Both build their result on the first call, once
 * even when several threads ask, and the image keeps it until it is destroyed. Cropping copies the
 * chosen pixels into a new provider and passes through create() as well.
 */
#include "CoreGraphics/CGImage.h"

#include <cairo.h>
#include <cstring>

#include "CoreGraphics/CGPixelLayout.h"

namespace {

// Rebuilds the layout from the image's own fields, so it matches the one create() accepted.
CGPixelLayout layoutOf(const CGImage& image) {
    return CGPixelLayout::of(image.bitsPerComponent(), image.bitsPerPixel(), CGColorSpaceGetModel(image.colorSpace()),
                             image.bitmapInfo(), image.isMask());
}
} // namespace

CGDataProviderRef CGDataProviderCreateWithData(const void* bytes, size_t length) {
    const auto* p = static_cast<const uint8_t*>(bytes);
    // Copies the bytes, so the caller may free its buffer afterwards; a null pointer gives an
    // empty provider whatever the length.
    return std::make_shared<CGDataProvider>(
        std::make_shared<const std::vector<uint8_t>>(p, p + (p ? length : 0)));
}

CGDataProviderRef CGDataProviderCreateWithBytes(std::vector<uint8_t> bytes) {
    return std::make_shared<CGDataProvider>(std::make_shared<const std::vector<uint8_t>>(std::move(bytes)));
}

std::vector<uint8_t> CGDataProviderCopyData(const CGDataProviderRef& provider) {
    return provider ? provider->bytes() : std::vector<uint8_t>{};
}

CGImage::CGImage(size_t width, size_t height, size_t bitsPerComponent, size_t bitsPerPixel, size_t bytesPerRow,
                 CGColorSpaceRef space, CGBitmapInfo info, CGDataProviderRef provider, bool isMask, bool interpolate)
    : width_(width), height_(height), bitsPerComponent_(bitsPerComponent), bitsPerPixel_(bitsPerPixel),
      bytesPerRow_(bytesPerRow), space_(std::move(space)), info_(info), provider_(std::move(provider)),
      isMask_(isMask), interpolate_(interpolate) {}

CGImage::~CGImage() {
    // The surfaces point into provider_, converted_ and coverageBytes_. Members are released only
    // after this body, so the surfaces go first.
    if (surface_) cairo_surface_destroy(surface_);
    if (coverage_) cairo_surface_destroy(coverage_);
}

bool CGImage::isSupportedLayout(size_t bitsPerComponent, size_t bitsPerPixel, const CGColorSpaceRef& space,
                                CGBitmapInfo info, bool isMask) {
    return CGPixelLayout::of(bitsPerComponent, bitsPerPixel, CGColorSpaceGetModel(space), info, isMask).supported();
}

_cairo_surface* CGImage::surface() const {
    std::call_once(surfaceOnce_, [this] {
        const CGPixelLayout layout = layoutOf(*this);
        const cairo_format_t format = layout.hasAlpha() ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24;
        const int w = static_cast<int>(width_), h = static_cast<int>(height_);
        // Cairo needs rows that start on 4-byte boundaries, so native pixels at another address or
        // stride take the converting path below.
        if (layout.isCairoNative() && bytesPerRow_ % 4 == 0 && reinterpret_cast<uintptr_t>(bytes()) % 4 == 0) {
            // Shares the image's bytes: Cairo only reads from a source surface.
            surface_ = cairo_image_surface_create_for_data(const_cast<uint8_t*>(bytes()), format, w, h,
                                                           static_cast<int>(bytesPerRow_));
            return;
        }
        // Both formats use 4 bytes a pixel, so a width of 5 gives 20 bytes a row. The surface
        // keeps a pointer into converted_, which must not be resized afterwards.
        const int stride = cairo_format_stride_for_width(format, w);
        converted_.resize(static_cast<size_t>(stride) * height_);
        for (size_t y = 0; y < height_; ++y)
            layout.readRow(bytes() + y * bytesPerRow_, reinterpret_cast<uint32_t*>(converted_.data() + y * stride), width_);
        surface_ = cairo_image_surface_create_for_data(converted_.data(), format, w, h, stride);
    });
    return surface_;
}

_cairo_surface* CGImage::coverage() const {
    std::call_once(coverageOnce_, [this] {
        const CGPixelLayout layout = layoutOf(*this);
        const int w = static_cast<int>(width_), h = static_cast<int>(height_);
        // A8 rows are padded to a multiple of 4: a width of 5 gives a stride of 8, and the padding
        // stays 0.
        const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_A8, w);
        coverageBytes_.assign(static_cast<size_t>(stride) * height_, 0);
        std::vector<uint32_t> row(width_);
        for (size_t y = 0; y < height_; ++y) {
            layout.readRow(bytes() + y * bytesPerRow_, row.data(), width_);
            uint8_t* out = coverageBytes_.data() + y * stride;
            // Gray without alpha is itself the coverage and is read from the low byte; other
            // layouts have theirs in the top, alpha byte.
            const bool grayIsCoverage = layout.kind == CGPixelLayout::Kind::Gray8;
            for (size_t x = 0; x < width_; ++x)
                out[x] = static_cast<uint8_t>(grayIsCoverage ? (row[x] & 255) : (row[x] >> 24));
        }
        coverage_ = cairo_image_surface_create_for_data(coverageBytes_.data(), CAIRO_FORMAT_A8, w, h, stride);
    });
    return coverage_;
}

namespace {
CGImageRef create(size_t width, size_t height, size_t bpc, size_t bpp, size_t bytesPerRow, const CGColorSpaceRef& space,
                  CGBitmapInfo info, const CGDataProviderRef& provider, bool isMask, bool interpolate) {
    // Zero height has to be refused before the byte count check below, where height - 1 would wrap
    // around.
    if (!provider || width == 0 || height == 0 || width > kCGImageMaxSide || height > kCGImageMaxSide) return nullptr;
    const CGPixelLayout layout = CGPixelLayout::of(bpc, bpp, CGColorSpaceGetModel(space), info, isMask);
    if (!layout.supported() || bytesPerRow < layout.minimumBytesPerRow(width)) return nullptr;
    // The last row may stop after its pixels: with 64 bytes per row, 40 of them used, and 3 rows,
    // 64 * 2 + 40 = 168 bytes are enough.
    if (provider->bytes().size() < bytesPerRow * (height - 1) + layout.minimumBytesPerRow(width)) return nullptr;
    return std::make_shared<CGImage>(width, height, bpc, bpp, bytesPerRow, space, info, provider, isMask, interpolate);
}
} // namespace

CGImageRef CGImageCreate(size_t width, size_t height, size_t bitsPerComponent, size_t bitsPerPixel, size_t bytesPerRow,
                         const CGColorSpaceRef& space, CGBitmapInfo bitmapInfo, const CGDataProviderRef& provider,
                         const CGFloat*, bool shouldInterpolate, int) {
    return create(width, height, bitsPerComponent, bitsPerPixel, bytesPerRow, space, bitmapInfo, provider, false,
                  shouldInterpolate);
}

CGImageRef CGImageMaskCreate(size_t width, size_t height, size_t bitsPerComponent, size_t bitsPerPixel,
                             size_t bytesPerRow, const CGDataProviderRef& provider, const CGFloat*,
                             bool shouldInterpolate) {
    // A mask has no colour space or bitmap info; the true flag is what marks the samples as a
    // mask.
    return create(width, height, bitsPerComponent, bitsPerPixel, bytesPerRow, nullptr, 0, provider, true,
                  shouldInterpolate);
}

CGImageRef CGImageCreateWithImageInRect(const CGImageRef& image, CGRect rect) {
    if (!image) return nullptr;
    // Rounding outward keeps partly covered pixels: x 1.5 with width 2 spans 1.5 to 3.5 and
    // becomes 1 to 4. Clipping to the image keeps negative values away from the casts to size_t
    // below.
    rect = CGRectIntersection(CGRectIntegral(rect), CGRectMake(0, 0, static_cast<CGFloat>(image->width()),
                                                                static_cast<CGFloat>(image->height())));
    if (CGRectIsEmpty(rect)) return nullptr;
    const size_t x = static_cast<size_t>(rect.origin.x), y = static_cast<size_t>(rect.origin.y);
    const size_t w = static_cast<size_t>(rect.size.width), h = static_cast<size_t>(rect.size.height);
    const CGPixelLayout layout = layoutOf(*image);
    std::vector<uint8_t> bytes;
    size_t bytesPerRow;
    if (layout.kind == CGPixelLayout::Kind::Mask1) {
        // Bit-packed rows cannot be sliced by bytes: unpack into an 8-bit mask.
        bytesPerRow = w;
        bytes.resize(w * h);
        for (size_t row = 0; row < h; ++row)
            for (size_t col = 0; col < w; ++col) {
                const uint8_t* src = image->bytes() + (y + row) * image->bytesPerRow();
                // The leftmost pixel is the highest bit: column 10 is in byte 1, shifted right by
                // 5. Set bits become 255 and clear ones 0, so 0 still paints.
                bytes[row * w + col] = (src[(x + col) / 8] >> (7 - (x + col) % 8) & 1) ? 255 : 0;
            }
        return create(w, h, 8, 8, bytesPerRow, nullptr, 0, CGDataProviderCreateWithBytes(std::move(bytes)), true,
                      image->shouldInterpolate());
    }
    // Only Mask1 has less than a byte per pixel, so the other layouts can be cut at byte offsets.
    // Rows are packed tightly, dropping any padding of the source.
    const size_t bytesPerPixel = image->bitsPerPixel() / 8;
    bytesPerRow = w * bytesPerPixel;
    bytes.resize(bytesPerRow * h);
    for (size_t row = 0; row < h; ++row)
        std::memcpy(bytes.data() + row * bytesPerRow, image->bytes() + (y + row) * image->bytesPerRow() + x * bytesPerPixel,
                    bytesPerRow);
    return create(w, h, image->bitsPerComponent(), image->bitsPerPixel(), bytesPerRow, image->colorSpace(),
                  image->bitmapInfo(), CGDataProviderCreateWithBytes(std::move(bytes)), image->isMask(),
                  image->shouldInterpolate());
}

// The pixels of an image do not change once it is made, so a copy can share the same object.
CGImageRef CGImageCreateCopy(const CGImageRef& image) { return image; }

// These getters accept a null image and answer with zero, false or null.
size_t CGImageGetWidth(const CGImageRef& image) { return image ? image->width() : 0; }
size_t CGImageGetHeight(const CGImageRef& image) { return image ? image->height() : 0; }
size_t CGImageGetBitsPerComponent(const CGImageRef& image) { return image ? image->bitsPerComponent() : 0; }
size_t CGImageGetBitsPerPixel(const CGImageRef& image) { return image ? image->bitsPerPixel() : 0; }
size_t CGImageGetBytesPerRow(const CGImageRef& image) { return image ? image->bytesPerRow() : 0; }
CGImageAlphaInfo CGImageGetAlphaInfo(const CGImageRef& image) { return image ? image->alphaInfo() : kCGImageAlphaNone; }
CGBitmapInfo CGImageGetBitmapInfo(const CGImageRef& image) { return image ? image->bitmapInfo() : 0; }
CGColorSpaceRef CGImageGetColorSpace(const CGImageRef& image) { return image ? image->colorSpace() : nullptr; }
CGDataProviderRef CGImageGetDataProvider(const CGImageRef& image) { return image ? image->dataProvider() : nullptr; }
bool CGImageIsMask(const CGImageRef& image) { return image && image->isMask(); }
