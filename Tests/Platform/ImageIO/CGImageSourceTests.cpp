/*
 * Encodes generated gradients as JPEG and PNG, decodes them through the ImageIO functions and
 * UIImage, and compares sizes, alpha info and sampled pixels with the source. The gradient helper
 * makes the inputs and the bgra helper reads back single pixels, so both sides of a comparison
 * pass through the same bitmap format. Bad inputs are mostly made by cutting or patching a valid
 * encoding at known header offsets, which leaves one defect at a time to be refused. Other tests
 * check that a failed decode leaves the next one unharmed and that reduced decodes pick the
 * expected size.
 */
#include <gtest/gtest.h>

#include <zlib.h>

#include <functional>
#include <utility>
#include <vector>

#include "CoreGraphics/CGContext.h"
#include "ImageIO/CGImageSource.h"
#include "Support/CraftedImages.h"
#include "UIKit/UIImage.h"

namespace {
// Alpha is the top byte of a 32-bit little-endian word, so in memory a pixel lies as blue, green,
// red, alpha.
constexpr CGBitmapInfo kImageSourceBGRA = kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little;

// A smooth opaque gradient, or a half-transparent one, w x h pixels.
CGImageRef gradientImage(size_t w, size_t h, bool translucent = false) {
    auto c = CGBitmapContextCreate(nullptr, w, h, 8, w * 4, CGColorSpaceCreateDeviceRGB(), kImageSourceBGRA);
    // Two RGBA colours, red then blue; without a locations array they sit at the two ends of the
    // gradient.
    const CGFloat components[] = {1, 0, 0, translucent ? 0.5 : 1, 0, 0, 1, translucent ? 0.5 : 1};
    auto g = CGGradientCreateWithColorComponents(CGColorSpaceCreateDeviceRGB(), components, nullptr, 2);
    CGContextDrawLinearGradient(c, g, {0, 0}, {static_cast<CGFloat>(w), static_cast<CGFloat>(h)},
                                kCGGradientDrawsBeforeStartLocation | kCGGradientDrawsAfterEndLocation);
    return CGBitmapContextCreateImage(c);
}

// Draws the whole image one to one into a bitmap of its own size and returns the four bytes at
// column x of row y, colours premultiplied by alpha.
std::array<int, 4> bgra(const CGImageRef& image, size_t x, size_t y) {
    auto c = CGBitmapContextCreate(nullptr, image->width(), image->height(), 8, image->width() * 4,
                                   CGColorSpaceCreateDeviceRGB(), kImageSourceBGRA);
    // Copy replaces the bitmap's pixels, alpha included, instead of blending the image with them.
    CGContextSetBlendMode(c, kCGBlendModeCopy);
    CGContextDrawImage(c, CGRectMake(0, 0, static_cast<CGFloat>(image->width()), static_cast<CGFloat>(image->height())), image);
    const uint8_t* p = static_cast<uint8_t*>(CGBitmapContextGetData(c)) + y * c->bytesPerRow() + x * 4;
    return {p[0], p[1], p[2], p[3]};
}

} // namespace

TEST(ImageIO, JPEGRoundTripAndThumbnails) {
    auto image = gradientImage(64, 48);
    auto jpeg = ImageIOEncodeJPEG(image, 0.9);
    ASSERT_TRUE(jpeg);
    auto source = CGImageSourceCreateWithData(*jpeg);
    EXPECT_EQ(CGImageSourceGetType(source), "public.jpeg");
    EXPECT_EQ(CGImageSourceGetCount(source), 1u);
    auto decoded = CGImageSourceCreateImageAtIndex(source, 0);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width(), 64u);
    EXPECT_EQ(decoded->height(), 48u);
    EXPECT_EQ(CGImageGetAlphaInfo(decoded), kCGImageAlphaNoneSkipFirst);
    for (auto [x, y] : {std::pair<size_t, size_t>{5, 5}, {32, 24}, {60, 40}}) {
        const auto want = bgra(image, x, y), got = bgra(decoded, x, y);
        // JPEG is lossy, hence the tolerance of 10. The fourth byte is left out because the
        // decoded image declares its alpha byte as one to skip.
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], 10);
    }
    // Lower quality gives fewer bytes.
    EXPECT_LT(ImageIOEncodeJPEG(image, 0.2)->size(), jpeg->size());

    auto thumb = CGImageSourceCreateThumbnailAtIndex(source, 0, Value::dictionary({{kCGImageSourceThumbnailMaxPixelSize, 20}}));
    ASSERT_TRUE(thumb);
    EXPECT_EQ(thumb->width(), 20u);
    // The longer side, 64, is brought to 20, and 48 * 20 / 64 = 15 keeps the proportions.
    EXPECT_EQ(thumb->height(), 15u);
    // Never enlarged.
    auto same = CGImageSourceCreateThumbnailAtIndex(source, 0, Value::dictionary({{kCGImageSourceThumbnailMaxPixelSize, 500}}));
    EXPECT_EQ(same->width(), 64u);
}

TEST(ImageIO, PNGRoundTripKeepsAlphaExactly) {
    auto image = gradientImage(16, 8, true);
    auto png = ImageIOEncodePNG(image);
    ASSERT_TRUE(png);
    auto decoded = ImageIODecode(png->data(), png->size());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(CGImageGetAlphaInfo(decoded), kCGImageAlphaPremultipliedFirst);
    for (size_t x : {0u, 7u, 15u}) {
        const auto want = bgra(image, x, 3), got = bgra(decoded, x, 3);
        // PNG stores colours not multiplied by alpha, so premultiplied pixels are divided on
        // writing and multiplied again on reading; the rounding may move a channel by one step.
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], want[i], 1);
    }
    auto opaque = ImageIOEncodePNG(gradientImage(4, 4));
    EXPECT_EQ(CGImageGetAlphaInfo(ImageIODecode(opaque->data(), opaque->size())), kCGImageAlphaNoneSkipFirst);

    auto thumb = ImageIODecode(png->data(), png->size(), 4);
    ASSERT_TRUE(thumb);
    EXPECT_EQ(thumb->width(), 4u);
    EXPECT_EQ(thumb->height(), 2u);
}

TEST(ImageIO, BadInputGivesNothing) {
    auto jpeg = *ImageIOEncodeJPEG(gradientImage(32, 32), 0.8);
    auto png = *ImageIOEncodePNG(gradientImage(32, 32));
    EXPECT_FALSE(ImageIODecode(nullptr, 0));
    EXPECT_FALSE(CGImageSourceCreateWithData({}));
    const std::vector<uint8_t> junk = {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'};
    // Whether a source is created for junk at all is left open; either way it must count no images
    // and yield none.
    EXPECT_EQ(CGImageSourceGetCount(CGImageSourceCreateWithData(junk)), 0u);
    EXPECT_FALSE(CGImageSourceCreateImageAtIndex(CGImageSourceCreateWithData(junk), 0));
    for (size_t keep : {size_t(4), size_t(20), jpeg.size() / 3})
        EXPECT_FALSE(ImageIODecode(jpeg.data(), keep)) << keep;
    // 8 bytes are the signature alone, and 30 end inside the header chunk's checksum, which fills
    // bytes 29 to 32. Dropping 13 removes the 12-byte end chunk and the last checksum byte of the
    // chunk before it.
    for (size_t keep : {size_t(8), size_t(30), png.size() / 2, png.size() - 13})
        EXPECT_FALSE(ImageIODecode(png.data(), keep)) << keep;
    EXPECT_FALSE(CGImageSourceCreateWithURL(NSURL::fileURLWithPath("/nonexistent/poster.jpg")));

    // A JPEG header claiming 65500 x 65500 pixels is refused before decoding.
    auto huge = jpeg;
    // Finds the baseline or progressive start-of-frame marker. After its two bytes come a two-byte
    // length and one precision byte, so height is at i + 5 and width at i + 7, high byte first;
    // 0xFFDC is 65500.
    for (size_t i = 0; i + 8 < huge.size(); ++i)
        if (huge[i] == 0xFF && (huge[i + 1] == 0xC0 || huge[i + 1] == 0xC2)) {
            huge[i + 5] = huge[i + 7] = 0xFF;
            huge[i + 6] = huge[i + 8] = 0xDC;
            break;
        }
    EXPECT_FALSE(ImageIODecode(huge.data(), huge.size()));

    // The same for a PNG header (its checksum kept valid).
    auto bigPNG = png;
    const uint8_t dims[8] = {0, 0, 0x9C, 0x40, 0, 0, 0x9C, 0x40}; // 40000 x 40000
    // Width and height start at offset 16, after the 8-byte signature and the header chunk's
    // 4-byte length and 4-byte type.
    std::copy(dims, dims + 8, bigPNG.begin() + 16);
    // The checksum covers the chunk's type and its 13 data bytes, 17 from offset 12, and is stored
    // high byte first at 29. Left stale, it could cause the refusal by itself and the size limit
    // would go untested.
    const uLong crc = crc32(0, bigPNG.data() + 12, 17);
    for (int i = 0; i < 4; ++i) bigPNG[29 + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
    EXPECT_FALSE(ImageIODecode(bigPNG.data(), bigPNG.size()));
}

TEST(ImageIO, AGoodJPEGDecodesAfterADamagedOneOnTheSameThread) {
    const auto good = *ImageIOEncodeJPEG(gradientImage(40, 30), 0.8);
    std::vector<std::vector<uint8_t>> damaged;
    for (size_t keep : {size_t(4), size_t(20), good.size() / 3, good.size() * 2 / 3}) {
        damaged.emplace_back(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(keep));
    }
    auto scrambled = good;  // the entropy-coded data overwritten past the headers
    // Stops short of the last two bytes, so the end-of-image marker stays in place.
    for (size_t i = good.size() / 2; i + 2 < scrambled.size(); ++i) scrambled[i] = static_cast<uint8_t>(i * 37);
    damaged.push_back(scrambled);
    auto badMarker = good;  // a start-of-frame marker the decoder does not know
    for (size_t i = 2; i + 1 < badMarker.size(); ++i) {
        if (badMarker[i] == 0xFF && badMarker[i + 1] == 0xC0) {
            badMarker[i + 1] = 0xCF;
            break;
        }
    }
    damaged.push_back(badMarker);

    for (size_t i = 0; i < damaged.size(); ++i) {
        // The result is ignored on purpose: a damaged file may give a picture or nothing, and only
        // the good decodes that follow are judged.
        ImageIODecode(damaged[i].data(), damaged[i].size());
        auto decoded = ImageIODecode(good.data(), good.size());
        ASSERT_TRUE(decoded) << "after damaged file " << i;
        EXPECT_EQ(decoded->width(), 40u);
        auto thumbnail = ImageIODecode(good.data(), good.size(), 20);
        ASSERT_TRUE(thumbnail) << "after damaged file " << i;
    }
}

TEST(ImageIO, ASourceBeyondThePixelLimitIsRefusedOnEveryDecodePath) {
    // Each way of turning bytes into a bitmap; the thumbnails decode at a reduced scale, whose output
    // alone would fit under the limit.
    const std::vector<std::pair<const char*, std::function<CGImageRef(const std::vector<uint8_t>&)>>> paths = {
        {"full decode", [](const auto& b) { return ImageIODecode(b.data(), b.size()); }},
        {"scaled decode", [](const auto& b) { return ImageIODecode(b.data(), b.size(), 256); }},
        {"covering decode", [](const auto& b) { return ImageIODecodeCovering(b.data(), b.size(), 80, 120); }},
        {"source image", [](const auto& b) { return CGImageSourceCreateImageAtIndex(CGImageSourceCreateWithData(b), 0); }},
        {"thumbnail",
         [](const auto& b) {
             return CGImageSourceCreateThumbnailAtIndex(CGImageSourceCreateWithData(b), 0,
                                                        Value::dictionary({{kCGImageSourceThumbnailMaxPixelSize, 120}}));
         }},
        {"UIImage", [](const auto& b) {
             auto image = UIImage::imageWithData(b);
             return image ? image->CGImage() : nullptr;
         }}};
    struct Claim {
        uint16_t width, height;
        bool accepted;
    };
    // At 1/8 scale, 30000 x 30000 would come out as 3750 x 3750, about 14 million pixels, so a
    // check on the output alone could miss it. The accepted 16 x 16 row shows that the refusals
    // come from the claimed size and not from a file no path can read.
    const Claim claims[] = {
        {65032, 64005, false},  // both sides beyond what a bitmap may have
        {30000, 30000, false},  // sides allowed, 900 million pixels are not
        {16, 16, true},         // the file's true size
    };
    for (const auto& claim : claims) {
        const auto bytes = jpegClaimingSize(claim.width, claim.height);
        for (const auto& [name, decode] : paths) {
            EXPECT_EQ(decode(bytes) != nullptr, claim.accepted) << name << ", " << claim.width << " x " << claim.height;
        }
    }
}

TEST(ImageIO, ACoveringDecodeTakesTheSmallestDCTScaleThatCoversTheTarget) {
    // A poster's size, odd sides included so that the scaled sides round up.
    auto image = gradientImage(267, 385);
    const auto jpeg = ImageIOEncodeJPEG(image, 0.9);
    const auto png = ImageIOEncodePNG(image);
    ASSERT_TRUE(jpeg && png);
    struct Case {
        size_t width, height;  // the target
        size_t decodedWidth, decodedHeight;
    };
    // Scales are eighths of the source, each side rounded up: 3/8 of 267 x 385 is 100.1 x 144.4,
    // giving 101 x 145. For 200 x 100, 5/8 gives a width of only 167, so 6/8 with 201 is the first
    // to cover.
    const Case cases[] = {
        {80, 120, 101, 145},   // 3/8 covers; 1/4 (67 x 97) would not
        {67, 97, 67, 97},      // exactly 1/4
        {68, 97, 101, 145},    // a pixel wider than 1/4: the next scale up
        {34, 49, 34, 49},      // 1/8, the smallest
        {1, 1, 34, 49},        // never below 1/8
        {200, 100, 201, 289},  // 3/4: the width decides
        {267, 385, 267, 385},  // the source's own size
        {268, 120, 267, 385},  // wider than the source: full size, never enlarged
        {0, 0, 267, 385},      // no target: full size
        {0, 120, 267, 385},    // half a target: full size
    };
    for (const auto& c : cases) {
        CGSize full = CGSizeZero;
        auto decoded = ImageIODecodeCovering(jpeg->data(), jpeg->size(), c.width, c.height, &full);
        ASSERT_TRUE(decoded) << c.width << " x " << c.height;
        EXPECT_EQ(decoded->width(), c.decodedWidth) << c.width << " x " << c.height;
        EXPECT_EQ(decoded->height(), c.decodedHeight) << c.width << " x " << c.height;
        // The size reported through the last argument is the source's, however far the decode was
        // reduced.
        EXPECT_EQ(full.width, 267);
        EXPECT_EQ(full.height, 385);
        // The reduced decode shows the same picture: its centre matches the full image's.
        const auto want = bgra(image, 133, 192), got = bgra(decoded, decoded->width() / 2, decoded->height() / 2);
        // A reduced pixel averages a block and its centre falls slightly elsewhere: at 34 x 49,
        // column 17 stands for source columns 136 to 143, beside column 133. Hence a tolerance
        // wider than for the full-size round trip.
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], 12) << c.width << " x " << c.height;

        // Other formats decode whole.
        auto fromPNG = ImageIODecodeCovering(png->data(), png->size(), c.width, c.height);
        ASSERT_TRUE(fromPNG);
        EXPECT_EQ(fromPNG->width(), 267u);
        EXPECT_EQ(fromPNG->height(), 385u);
    }
    EXPECT_EQ(ImageIODecodeCovering(nullptr, 0, 80, 120), nullptr);
    // Opens with the JPEG start-of-image marker but holds no image, so looking at the first bytes
    // is not enough to refuse it.
    const uint8_t junk[] = {0xFF, 0xD8, 0xFF, 0x00, 0x01};
    EXPECT_EQ(ImageIODecodeCovering(junk, sizeof junk, 80, 120), nullptr);
}
