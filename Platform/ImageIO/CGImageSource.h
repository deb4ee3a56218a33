#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CoreGraphics/CGImage.h"
#include "Foundation/NSURL.h"
#include "Foundation/Value.h"
#include "MobileCoreServices/UTType.h"

// Option keys of image sources, read from a Value dictionary.
inline constexpr const char* kCGImageSourceThumbnailMaxPixelSize = "kCGImageSourceThumbnailMaxPixelSize";
inline constexpr const char* kCGImageSourceCreateThumbnailFromImageAlways = "kCGImageSourceCreateThumbnailFromImageAlways";
inline constexpr const char* kCGImageSourceCreateThumbnailFromImageIfAbsent = "kCGImageSourceCreateThumbnailFromImageIfAbsent";
inline constexpr const char* kCGImageSourceCreateThumbnailWithTransform = "kCGImageSourceCreateThumbnailWithTransform";
inline constexpr const char* kCGImageSourceShouldCache = "kCGImageSourceShouldCache";
inline constexpr const char* kCGImageSourceShouldAllowFloat = "kCGImageSourceShouldAllowFloat";
inline constexpr const char* kCGImageSourceTypeIdentifierHint = "kCGImageSourceTypeIdentifierHint";
inline constexpr const char* kCGImageSourceUseHardwareAcceleration = "kCGImageSourceUseHardwareAcceleration";

// Images whose source is larger than this many pixels (or longer than kCGImageMaxSide on a side)
// are refused before decoding, even when only a smaller thumbnail of them is asked for.
inline constexpr size_t kImageIOMaxPixels = size_t(64) << 20;

// Encoded image bytes (JPEG or PNG) that images are decoded from on request.
class CGImageSource {
public:
    explicit CGImageSource(std::shared_ptr<const std::vector<uint8_t>> bytes);
    // "public.jpeg", "public.png", or empty when the bytes are neither.
    const std::string& type() const { return type_; }
    const std::vector<uint8_t>& bytes() const { return *bytes_; }

private:
    std::shared_ptr<const std::vector<uint8_t>> bytes_;
    std::string type_;
};
using CGImageSourceRef = std::shared_ptr<const CGImageSource>;

// nullptr for empty data.
CGImageSourceRef CGImageSourceCreateWithData(std::vector<uint8_t> data, const Value& options = {});
// The file at a path or a "file://" URL; nullptr when it cannot be read.
// Reads a file URL; nullptr for other schemes and unreadable files.
CGImageSourceRef CGImageSourceCreateWithURL(const std::shared_ptr<const NSURL>& url, const Value& options = {});
// 1 for a JPEG or PNG, 0 for anything else.
size_t CGImageSourceGetCount(const CGImageSourceRef& source);
std::string CGImageSourceGetType(const CGImageSourceRef& source);
// nullptr for a corrupt, truncated, unknown or oversized image.
CGImageRef CGImageSourceCreateImageAtIndex(const CGImageSourceRef& source, size_t index, const Value& options = {});
// The image scaled so that its longer side is at most kCGImageSourceThumbnailMaxPixelSize (never enlarged).
CGImageRef CGImageSourceCreateThumbnailAtIndex(const CGImageSourceRef& source, size_t index, const Value& options);

// Decodes JPEG or PNG bytes; with maxPixelSize above 0 the longer side is brought down to it (JPEGs
// decode at a reduced DCT scale first).
CGImageRef ImageIODecode(const uint8_t* bytes, size_t length, size_t maxPixelSize = 0);
// Decodes JPEG or PNG bytes for a picture that will be drawn at width x height pixels or smaller: a
// JPEG comes at the smallest DCT scale whose result still covers width x height (at full size when the
// source is smaller in either direction, or either is zero); other formats at full size. fullSize, when
// given, receives the source's own size in pixels.
CGImageRef ImageIODecodeCovering(const uint8_t* bytes, size_t length, size_t width, size_t height,
                                 CGSize* fullSize = nullptr);
// quality from 0 to 1; alpha is dropped (composited on black).
std::optional<std::vector<uint8_t>> ImageIOEncodeJPEG(const CGImageRef& image, double quality);
std::optional<std::vector<uint8_t>> ImageIOEncodePNG(const CGImageRef& image);
// A copy of the image scaled to width x height pixels with high-quality interpolation.
CGImageRef ImageIOScaleImage(const CGImageRef& image, size_t width, size_t height);
