#include "ImageIO/CGImageSource.h"

#include "Foundation/NSData.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <png.h>
#include <turbojpeg.h>

#include "CoreGraphics/CGContext.h"
#include "CoreGraphics/CGPixelLayout.h"
#include "System/PerThread.h"

namespace {
constexpr CGBitmapInfo kBGRX = kCGImageAlphaNoneSkipFirst | kCGBitmapByteOrder32Little;
constexpr CGBitmapInfo kBGRA = kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little;

bool isJPEG(const uint8_t* b, size_t n) { return n >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF; }
bool isPNG(const uint8_t* b, size_t n) { return n >= 8 && png_sig_cmp(b, 0, 8) == 0; }

bool sizeAllowed(size_t w, size_t h) {
    return w > 0 && h > 0 && w <= kCGImageMaxSide && h <= kCGImageMaxSide && w * h <= kImageIOMaxPixels;
}

// One handle per thread: creating them costs more than a small decode. A handle that failed is made
// again, since the decoder keeps state from a damaged file that makes the next good one fail.
struct TurboHandle {
    bool compress;
    tjhandle handle;
    explicit TurboHandle(bool forCompression)
        : compress(forCompression), handle(forCompression ? tjInitCompress() : tjInitDecompress()) {}
    ~TurboHandle() {
        if (handle) tjDestroy(handle);
    }
    void renew() {
        if (handle) tjDestroy(handle);
        handle = compress ? tjInitCompress() : tjInitDecompress();
    }
};

CGImageRef makeImage(std::vector<uint8_t> pixels, size_t w, size_t h, CGBitmapInfo info) {
    return CGImageCreate(w, h, 8, 32, w * 4, CGColorSpaceCreateDeviceRGB(), info,
                         CGDataProviderCreateWithBytes(std::move(pixels)), nullptr, true);
}

// How far a JPEG may be decoded below its own size: to a longer side of at least `longSide`, or to at
// least `width` x `height`. Zero (or a zero side) decodes at full size.
struct Reduction {
    size_t longSide = 0;
    size_t width = 0, height = 0;
    bool enough(int w, int h) const {
        if (longSide > 0) return static_cast<size_t>(std::max(w, h)) >= longSide;
        return static_cast<size_t>(w) >= width && static_cast<size_t>(h) >= height;
    }
    bool any() const { return longSide > 0 || (width > 0 && height > 0); }
};

// `warned` is set when the image came from a damaged file (a missing end marker, extra bytes).
CGImageRef decodeJPEGWith(TurboHandle& tj, const uint8_t* bytes, size_t length, Reduction reduction, bool& warned,
                          CGSize* fullSize) {
    int width = 0, height = 0, subsampling = 0, colorspace = 0;
    if (tjDecompressHeader3(tj.handle, bytes, static_cast<unsigned long>(length), &width, &height, &subsampling,
                            &colorspace) != 0)
        return nullptr;
    // The source's own size decides, before any decoding: a few hundred bytes can claim billions of
    // pixels, and reading those at a reduced DCT scale still walks every block and fills a bitmap of
    // an eighth of each side.
    if (width <= 0 || height <= 0 || !sizeAllowed(static_cast<size_t>(width), static_cast<size_t>(height)))
        return nullptr;
    if (fullSize) *fullSize = CGSizeMake(width, height);
    int outW = width, outH = height;
    if (reduction.any() && reduction.enough(width, height)) {
        // The smallest DCT scale that still gives at least the size asked for: the IDCT of a reduced
        // scale skips most of the work that a later downscale would throw away.
        int count = 0;
        const tjscalingfactor* factors = tjGetScalingFactors(&count);
        for (int i = 0; i < count; ++i) {
            const tjscalingfactor f = factors[i];
            if (f.num > f.denom) continue;
            const int sw = TJSCALED(width, f), sh = TJSCALED(height, f);
            if (reduction.enough(sw, sh) && sw * static_cast<long>(sh) < outW * static_cast<long>(outH))
                outW = sw, outH = sh;
        }
    }
    std::vector<uint8_t> pixels(static_cast<size_t>(outW) * outH * 4);
    if (tjDecompress2(tj.handle, bytes, static_cast<unsigned long>(length), pixels.data(), outW, outW * 4, outH,
                      TJPF_BGRX, 0) != 0) {
        // Warnings (a missing end marker, extra bytes) still give a full image; errors do not.
        if (tjGetErrorCode(tj.handle) != TJERR_WARNING) return nullptr;
        warned = true;
    }
    // libjpeg-turbo fills the X byte with 0xFF, so the pixels also read right as opaque alpha.
    return makeImage(std::move(pixels), static_cast<size_t>(outW), static_cast<size_t>(outH), kBGRX);
}

CGImageRef decodeJPEG(const uint8_t* bytes, size_t length, Reduction reduction, CGSize* fullSize = nullptr) {
    MB_PER_THREAD(thread_local TurboHandle tj(false);)
    if (!tj.handle) tj.renew();
    if (!tj.handle || length > static_cast<size_t>(std::numeric_limits<unsigned long>::max())) return nullptr;
    bool warned = false;
    CGImageRef image = decodeJPEGWith(tj, bytes, length, reduction, warned, fullSize);
    if (!image || warned) tj.renew();
    return image;
}

CGImageRef decodePNG(const uint8_t* bytes, size_t length) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes, length)) {
        png_image_free(&image);
        return nullptr;
    }
    const bool hasAlpha = image.format & PNG_FORMAT_FLAG_ALPHA;
    if (!sizeAllowed(image.width, image.height)) {
        png_image_free(&image);
        return nullptr;
    }
    image.format = PNG_FORMAT_BGRA;
    const size_t w = image.width, h = image.height;
    std::vector<uint8_t> pixels(w * h * 4);
    if (!png_image_finish_read(&image, nullptr, pixels.data(), static_cast<png_int_32>(w * 4), nullptr)) {
        png_image_free(&image);
        return nullptr;
    }
    if (!hasAlpha) return makeImage(std::move(pixels), w, h, kBGRX);
    for (size_t i = 0; i < pixels.size(); i += 4) {
        const uint32_t a = pixels[i + 3];
        if (a == 255) continue;
        for (int k = 0; k < 3; ++k) pixels[i + k] = static_cast<uint8_t>((pixels[i + k] * a + 127) / 255);
    }
    return makeImage(std::move(pixels), w, h, kBGRA);
}

// Premultiplied native ARGB rows of any image.
std::vector<uint32_t> argbPixels(const CGImage& image) {
    const CGPixelLayout layout = CGPixelLayout::of(image.bitsPerComponent(), image.bitsPerPixel(),
                                                   CGColorSpaceGetModel(image.colorSpace()), image.bitmapInfo(),
                                                   image.isMask());
    std::vector<uint32_t> out(image.width() * image.height());
    for (size_t y = 0; y < image.height(); ++y)
        layout.readRow(image.bytes() + y * image.bytesPerRow(), out.data() + y * image.width(), image.width());
    return out;
}

bool imageHasAlpha(const CGImage& image) {
    return CGPixelLayout::of(image.bitsPerComponent(), image.bitsPerPixel(), CGColorSpaceGetModel(image.colorSpace()),
                             image.bitmapInfo(), image.isMask())
        .hasAlpha();
}
} // namespace

CGImageSource::CGImageSource(std::shared_ptr<const std::vector<uint8_t>> bytes) : bytes_(std::move(bytes)) {
    if (isJPEG(bytes_->data(), bytes_->size())) type_ = kUTTypeJPEG;
    else if (isPNG(bytes_->data(), bytes_->size())) type_ = kUTTypePNG;
}

CGImageSourceRef CGImageSourceCreateWithData(std::vector<uint8_t> data, const Value&) {
    if (data.empty()) return nullptr;
    return std::make_shared<CGImageSource>(std::make_shared<const std::vector<uint8_t>>(std::move(data)));
}

CGImageSourceRef CGImageSourceCreateWithURL(const std::shared_ptr<const NSURL>& url, const Value& options) {
    if (!url || !url->isFileURL()) return nullptr;
    auto data = NSData::dataWithContentsOfFile(url->path());
    return data ? CGImageSourceCreateWithData(std::move(*data), options) : nullptr;
}

size_t CGImageSourceGetCount(const CGImageSourceRef& source) { return source && !source->type().empty() ? 1 : 0; }
std::string CGImageSourceGetType(const CGImageSourceRef& source) { return source ? source->type() : std::string(); }

CGImageRef CGImageSourceCreateImageAtIndex(const CGImageSourceRef& source, size_t index, const Value&) {
    if (!source || index != 0) return nullptr;
    return ImageIODecode(source->bytes().data(), source->bytes().size());
}

CGImageRef CGImageSourceCreateThumbnailAtIndex(const CGImageSourceRef& source, size_t index, const Value& options) {
    if (!source || index != 0) return nullptr;
    const Value& max = options[kCGImageSourceThumbnailMaxPixelSize];
    const double maxPixels = max.isNumber() ? max.doubleValue() : 0;
    return ImageIODecode(source->bytes().data(), source->bytes().size(),
                         maxPixels >= 1 ? static_cast<size_t>(maxPixels) : 0);
}

CGImageRef ImageIODecode(const uint8_t* bytes, size_t length, size_t maxPixelSize) {
    if (!bytes || length == 0) return nullptr;
    CGImageRef image;
    if (isJPEG(bytes, length)) image = decodeJPEG(bytes, length, Reduction{maxPixelSize, 0, 0});
    else if (isPNG(bytes, length)) image = decodePNG(bytes, length);
    if (!image || maxPixelSize == 0) return image;
    const size_t w = image->width(), h = image->height(), longer = std::max(w, h);
    if (longer <= maxPixelSize) return image;
    const double k = static_cast<double>(maxPixelSize) / static_cast<double>(longer);
    const size_t tw = std::max<size_t>(1, static_cast<size_t>(std::lround(static_cast<double>(w) * k)));
    const size_t th = std::max<size_t>(1, static_cast<size_t>(std::lround(static_cast<double>(h) * k)));
    return ImageIOScaleImage(image, tw, th);
}

CGImageRef ImageIODecodeCovering(const uint8_t* bytes, size_t length, size_t width, size_t height, CGSize* fullSize) {
    if (!bytes || length == 0) return nullptr;
    CGImageRef image;
    if (isJPEG(bytes, length)) return decodeJPEG(bytes, length, Reduction{0, width, height}, fullSize);
    if (isPNG(bytes, length)) image = decodePNG(bytes, length);
    if (image && fullSize) *fullSize = CGSizeMake(image->width(), image->height());
    return image;
}

CGImageRef ImageIOScaleImage(const CGImageRef& image, size_t width, size_t height) {
    if (!image) return nullptr;
    const bool alpha = imageHasAlpha(*image);
    CGContextRef c = CGBitmapContextCreate(nullptr, width, height, 8, width * 4, CGColorSpaceCreateDeviceRGB(),
                                           alpha ? kBGRA : kBGRX);
    if (!c) return nullptr;
    CGContextSetInterpolationQuality(c, kCGInterpolationHigh);
    CGContextSetBlendMode(c, kCGBlendModeCopy);
    CGContextDrawImage(c, CGRectMake(0, 0, static_cast<CGFloat>(width), static_cast<CGFloat>(height)), image);
    return CGBitmapContextCreateImage(c);
}

std::optional<std::vector<uint8_t>> ImageIOEncodeJPEG(const CGImageRef& image, double quality) {
    if (!image) return std::nullopt;
    MB_PER_THREAD(thread_local TurboHandle tj(true);)
    if (!tj.handle) tj.renew();
    if (!tj.handle) return std::nullopt;
    const size_t w = image->width(), h = image->height();
    const CGPixelLayout layout = CGPixelLayout::of(image->bitsPerComponent(), image->bitsPerPixel(),
                                                   CGColorSpaceGetModel(image->colorSpace()), image->bitmapInfo(),
                                                   image->isMask());
    std::vector<uint32_t> converted;
    const uint8_t* src;
    size_t pitch;
    if (layout.isCairoNative()) {
        src = image->bytes();
        pitch = image->bytesPerRow();
    } else {
        converted = argbPixels(*image);
        src = reinterpret_cast<const uint8_t*>(converted.data());
        pitch = w * 4;
    }
    const int q = std::clamp(static_cast<int>(std::lround(quality * 100)), 1, 100);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    if (tjCompress2(tj.handle, src, static_cast<int>(w), static_cast<int>(pitch), static_cast<int>(h), TJPF_BGRX, &out,
                    &size, TJSAMP_420, q, 0) != 0) {
        tjFree(out);
        tj.renew();
        return std::nullopt;
    }
    std::vector<uint8_t> bytes(out, out + size);
    tjFree(out);
    return bytes;
}

namespace {

void appendPNGBytes(png_structp png, png_bytep data, size_t length) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

void flushPNGBytes(png_structp) {}

// libpng reports an error by jumping back to the encoder; nothing is printed.
[[noreturn]] void failPNG(png_structp png, png_const_charp) { png_longjmp(png, 1); }

void ignorePNGWarning(png_structp, png_const_charp) {}

// Writes the rows `row` is filled with, one at a time. Only plain values live across the jump back
// from an error.
bool writePNGRows(png_structp png, png_infop info, png_uint_32 width, png_uint_32 height, bool alpha,
                  void (*fill)(void*, size_t, uint8_t*), void* filler, uint8_t* row) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_IHDR(png, info, width, height, 8, alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
    png_write_info(png, info);
    for (size_t y = 0; y < height; ++y) {
        fill(filler, y, row);
        png_write_row(png, row);
    }
    png_write_end(png, info);
    return true;
}

}  // namespace

std::optional<std::vector<uint8_t>> ImageIOEncodePNG(const CGImageRef& image) {
    if (!image) return std::nullopt;
    const size_t w = image->width(), h = image->height();
    const CGPixelLayout layout = CGPixelLayout::of(image->bitsPerComponent(), image->bitsPerPixel(),
                                                   CGColorSpaceGetModel(image->colorSpace()), image->bitmapInfo(),
                                                   image->isMask());
    // Read, converted and compressed a row at a time: a window's picture is 12 MB at a tablet's
    // size, and a whole copy of it (as the encoder's rows) beside it was the largest part of a
    // snapshot's memory, at the moment a tour's memory peaks.
    std::vector<uint32_t> argb(w);
    const auto readRow = [&](size_t y) { layout.readRow(image->bytes() + y * image->bytesPerRow(), argb.data(), w); };
    // A bitmap with an alpha channel that is opaque everywhere is written without one.
    bool alpha = false;
    if (layout.hasAlpha())
        for (size_t y = 0; y < h && !alpha; ++y) {
            readRow(y);
            alpha = std::any_of(argb.begin(), argb.end(), [](uint32_t p) { return (p >> 24) != 255; });
        }
    struct Rows {
        decltype(readRow)& read;
        const std::vector<uint32_t>& argb;
        bool alpha;
    } rows{readRow, argb, alpha};
    const auto fill = [](void* filler, size_t y, uint8_t* o) {
        auto& r = *static_cast<Rows*>(filler);
        r.read(y);
        for (uint32_t p : r.argb) {
            const uint32_t a = p >> 24;
            uint32_t red = p >> 16 & 255, green = p >> 8 & 255, blue = p & 255;
            if (r.alpha && a != 255) {
                auto un = [a](uint32_t c) { return a == 0 ? 0u : std::min(255u, (c * 255 + a / 2) / a); };
                red = un(red), green = un(green), blue = un(blue);
            }
            *o++ = static_cast<uint8_t>(red);
            *o++ = static_cast<uint8_t>(green);
            *o++ = static_cast<uint8_t>(blue);
            if (r.alpha) *o++ = static_cast<uint8_t>(a);
        }
    };
    if (w == 0 || h == 0 || w > PNG_UINT_31_MAX || h > PNG_UINT_31_MAX) return std::nullopt;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, failPNG, ignorePNGWarning);
    if (!png) return std::nullopt;
    png_infop info = png_create_info_struct(png);
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> row(w * (alpha ? 4 : 3));
    bool written = false;
    if (info) {
        png_set_write_fn(png, &bytes, appendPNGBytes, flushPNGBytes);
        written = writePNGRows(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), alpha, fill, &rows, row.data());
    }
    png_destroy_write_struct(&png, info ? &info : nullptr);
    if (!written) return std::nullopt;
    return bytes;
}
