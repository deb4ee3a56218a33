/*
 * Converts rows of pixels between several bitmap layouts and one common form, premultiplied ARGB
 * words with alpha in the top byte. CGPixelLayout::of sorts a bitmap description into a Kind, and
 * the other methods work from that Kind together with the stored alpha mode and byte order. A
 * combination it does not accept stays Unsupported, for which the row methods do nothing and the
 * minimum row size is 0. The object holds no pixels: the caller passes both row buffers, which
 * must be long enough for the width, since no length is checked.
 */
#include "CoreGraphics/CGPixelLayout.h"

namespace {
// Nothing is masked here, so each argument must already be 0 to 255 or it spills into the
// neighbouring byte.
inline uint32_t pack(uint32_t a, uint32_t r, uint32_t g, uint32_t b) { return a << 24 | r << 16 | g << 8 | b; }
// Adding 127 rounds to nearest: c = 128 at a = 128 gives 16511 / 255 = 64, and a = 255 returns c
// unchanged.
inline uint32_t premultiply(uint32_t c, uint32_t a) { return (c * a + 127) / 255; }
// Alpha 0 keeps no colour and would divide by zero, so it yields 0. The cap covers a component
// larger than its alpha: c = 200 at a = 100 works out at 510 and becomes 255.
inline uint32_t unpremultiply(uint32_t c, uint32_t a) { return a == 0 ? 0 : (c * 255 + a / 2) / a > 255 ? 255 : (c * 255 + a / 2) / a; }
// The weights add up to 256, so the shift by 8 is the division and white stays exactly 255.
inline uint32_t grayOf(uint32_t r, uint32_t g, uint32_t b) { return (r * 77 + g * 150 + b * 29 + 128) >> 8; }
bool premultipliedAlpha(CGImageAlphaInfo a) { return a == kCGImageAlphaPremultipliedFirst || a == kCGImageAlphaPremultipliedLast; }
bool alphaFirst(CGImageAlphaInfo a) {
    return a == kCGImageAlphaPremultipliedFirst || a == kCGImageAlphaFirst || a == kCGImageAlphaNoneSkipFirst;
}
} // namespace

CGPixelLayout CGPixelLayout::of(size_t bpc, size_t bpp, CGColorSpaceModel model, CGBitmapInfo info, bool isMask) {
    // Starts as Unsupported; a branch below sets the kind only when the whole combination matches.
    CGPixelLayout l;
    l.alpha = static_cast<CGImageAlphaInfo>(info & kCGBitmapAlphaInfoMask);
    const uint32_t order = info & kCGBitmapByteOrderMask;
    l.littleEndian = order == kCGBitmapByteOrder32Little || order == kCGBitmapByteOrder16Little;
    using K = Kind;
    // Masks are told apart by their bit sizes alone, so this comes before the alpha mode can
    // reject them.
    if (isMask) {
        if (bpc == 1 && bpp == 1) l.kind = K::Mask1;
        else if (bpc == 8 && bpp == 8) l.kind = K::Mask8;
        return l;
    }
    // The masked field can hold numbers beyond the last alpha mode, which have no channel order to
    // read by.
    if (l.alpha > kCGImageAlphaOnly) return l;
    if (l.alpha == kCGImageAlphaOnly) {
        if (bpc == 8 && bpp == 8) l.kind = K::AlphaOnly8;
        return l;
    }
    // Each word size accepts only its own byte orders, so a 16-bit order never reaches RGB32
    // although it also sets littleEndian. The default order is read as big-endian.
    if (model == kCGColorSpaceModelRGB) {
        if (bpc == 8 && bpp == 32 && l.alpha != kCGImageAlphaNone &&
            (order == kCGBitmapByteOrderDefault || order == kCGBitmapByteOrder32Little || order == kCGBitmapByteOrder32Big))
            l.kind = K::RGB32;
        else if (bpc == 8 && bpp == 24 && l.alpha == kCGImageAlphaNone && order == kCGBitmapByteOrderDefault)
            l.kind = K::RGB24;
        else if (bpc == 5 && bpp == 16 && (l.alpha == kCGImageAlphaNoneSkipFirst) &&
                 (order == kCGBitmapByteOrderDefault || order == kCGBitmapByteOrder16Little || order == kCGBitmapByteOrder16Big))
            l.kind = K::RGB555;
    } else if (model == kCGColorSpaceModelMonochrome && bpc == 8) {
        // One byte per pixel has no order to check. With two, the alpha mode alone says which byte
        // comes first, hence the default order only.
        if (bpp == 8 && l.alpha == kCGImageAlphaNone) l.kind = K::Gray8;
        else if (bpp == 16 && l.alpha != kCGImageAlphaNone && order == kCGBitmapByteOrderDefault) l.kind = K::GrayAlpha16;
    }
    return l;
}

bool CGPixelLayout::hasAlpha() const {
    switch (alpha) {
    case kCGImageAlphaPremultipliedFirst:
    case kCGImageAlphaPremultipliedLast:
    case kCGImageAlphaFirst:
    case kCGImageAlphaLast:
    case kCGImageAlphaOnly: return true;
    // A mask carries coverage, which readRow turns into alpha, whatever its alpha field says.
    default: return kind == Kind::Mask1 || kind == Kind::Mask8;
    }
}

bool CGPixelLayout::isCairoNative() const {
    // Skip-first qualifies as well because Cairo's RGB24 ignores the top byte of each word.
    return kind == Kind::RGB32 && littleEndian &&
           (alpha == kCGImageAlphaPremultipliedFirst || alpha == kCGImageAlphaNoneSkipFirst);
}

size_t CGPixelLayout::minimumBytesPerRow(size_t width) const {
    switch (kind) {
    case Kind::RGB32: return width * 4;
    case Kind::RGB24: return width * 3;
    case Kind::RGB555:
    case Kind::GrayAlpha16: return width * 2;
    case Kind::Gray8:
    case Kind::AlphaOnly8:
    case Kind::Mask8: return width;
    // Rounds up to whole bytes: 10 pixels need 17 / 8 = 2 bytes.
    case Kind::Mask1: return (width + 7) / 8;
    case Kind::Unsupported: break;
    }
    return 0;
}

void CGPixelLayout::readRow(const uint8_t* src, uint32_t* dst, size_t width) const {
    switch (kind) {
    case Kind::RGB32: {
        // Position of each channel in memory, as bytes A R G B (first) or R G B A (last), reversed when little.
        const bool first = alphaFirst(alpha);
        int ia = first ? 0 : 3, ir = first ? 1 : 0, ig = first ? 2 : 1, ib = first ? 3 : 2;
        // Reversing a four-byte word mirrors each index, so alpha-first little-endian has blue at
        // 0, green at 1, red at 2 and alpha at 3.
        if (littleEndian) ia = 3 - ia, ir = 3 - ir, ig = 3 - ig, ib = 3 - ib;
        const bool skip = alpha == kCGImageAlphaNoneSkipFirst || alpha == kCGImageAlphaNoneSkipLast;
        const bool straight = alpha == kCGImageAlphaFirst || alpha == kCGImageAlphaLast;
        for (size_t x = 0; x < width; ++x, src += 4) {
            uint32_t a = skip ? 255 : src[ia], r = src[ir], g = src[ig], b = src[ib];
            // Premultiplied input may hold a colour above its alpha, which is not a valid
            // premultiplied pixel, so it is cut down to alpha.
            if (straight) r = premultiply(r, a), g = premultiply(g, a), b = premultiply(b, a);
            else if (!skip) r = r > a ? a : r, g = g > a ? a : g, b = b > a ? a : b;
            dst[x] = pack(a, r, g, b);
        }
        break;
    }
    case Kind::RGB24:
        for (size_t x = 0; x < width; ++x, src += 3) dst[x] = pack(255, src[0], src[1], src[2]);
        break;
    case Kind::RGB555:
        for (size_t x = 0; x < width; ++x, src += 2) {
            const uint32_t v = littleEndian ? (src[0] | src[1] << 8) : (src[0] << 8 | src[1]);
            const uint32_t r = v >> 10 & 31, g = v >> 5 & 31, b = v & 31;
            // Repeating the top bits in the low ones stretches 0..31 over the full 0..255: 31
            // becomes 248 | 7 = 255 and 16 becomes 128 | 4 = 132.
            dst[x] = pack(255, r << 3 | r >> 2, g << 3 | g >> 2, b << 3 | b >> 2);
        }
        break;
    case Kind::Gray8:
        for (size_t x = 0; x < width; ++x) dst[x] = pack(255, src[x], src[x], src[x]);
        break;
    case Kind::GrayAlpha16: {
        const bool first = alphaFirst(alpha);
        for (size_t x = 0; x < width; ++x, src += 2) {
            uint32_t g = first ? src[1] : src[0];
            const uint32_t a = alpha == kCGImageAlphaNoneSkipFirst || alpha == kCGImageAlphaNoneSkipLast ? 255
                               : first                                                              ? src[0]
                                                                                                    : src[1];
            // With a skipped alpha byte a is 255 and this leaves g as it is.
            if (!premultipliedAlpha(alpha)) g = premultiply(g, a);
            dst[x] = pack(a, g, g, g);
        }
        break;
    }
    case Kind::AlphaOnly8:
        for (size_t x = 0; x < width; ++x) dst[x] = pack(src[x], 0, 0, 0);
        break;
    case Kind::Mask8:
        // Mask samples run opposite to alpha: 0 paints fully and 255 blocks.
        for (size_t x = 0; x < width; ++x) dst[x] = pack(255u - src[x], 0, 0, 0);
        break;
    case Kind::Mask1:
        // The leftmost pixel is the highest bit, so x = 0 tests bit 7 of the first byte. A set bit
        // blocks painting, as a high Mask8 sample does.
        for (size_t x = 0; x < width; ++x) dst[x] = (src[x / 8] >> (7 - x % 8) & 1) ? 0 : pack(255, 0, 0, 0);
        break;
    case Kind::Unsupported: break;
    }
}

void CGPixelLayout::writeRow(const uint32_t* src, uint8_t* dst, size_t width) const {
    switch (kind) {
    case Kind::RGB32: {
        const bool first = alphaFirst(alpha);
        int ia = first ? 0 : 3, ir = first ? 1 : 0, ig = first ? 2 : 1, ib = first ? 3 : 2;
        // Must stay the same index calculation as in readRow, or rows would come back with swapped
        // channels.
        if (littleEndian) ia = 3 - ia, ir = 3 - ir, ig = 3 - ig, ib = 3 - ib;
        const bool skip = alpha == kCGImageAlphaNoneSkipFirst || alpha == kCGImageAlphaNoneSkipLast;
        const bool straight = alpha == kCGImageAlphaFirst || alpha == kCGImageAlphaLast;
        for (size_t x = 0; x < width; ++x, dst += 4) {
            const uint32_t p = src[x], a = p >> 24;
            uint32_t r = p >> 16 & 255, g = p >> 8 & 255, b = p & 255;
            // A fully transparent pixel comes out black here, since its colour cannot be
            // recovered.
            if (straight) r = unpremultiply(r, a), g = unpremultiply(g, a), b = unpremultiply(b, a);
            dst[ia] = static_cast<uint8_t>(skip ? 255 : a);
            dst[ir] = static_cast<uint8_t>(r);
            dst[ig] = static_cast<uint8_t>(g);
            dst[ib] = static_cast<uint8_t>(b);
        }
        break;
    }
    case Kind::RGB24:
        for (size_t x = 0; x < width; ++x, dst += 3) {
            // The colour is stored still multiplied by alpha, as if drawn over black:
            // half-transparent red 0x80800000 becomes 128, 0, 0.
            dst[0] = static_cast<uint8_t>(src[x] >> 16);
            dst[1] = static_cast<uint8_t>(src[x] >> 8);
            dst[2] = static_cast<uint8_t>(src[x]);
        }
        break;
    case Kind::RGB555:
        for (size_t x = 0; x < width; ++x, dst += 2) {
            const uint32_t p = src[x];
            // Dropping the low three bits undoes the stretching in readRow exactly: 132 >> 3 is 16
            // again.
            const uint32_t v = ((p >> 16 & 255) >> 3) << 10 | ((p >> 8 & 255) >> 3) << 5 | (p & 255) >> 3;
            dst[littleEndian ? 0 : 1] = static_cast<uint8_t>(v);
            dst[littleEndian ? 1 : 0] = static_cast<uint8_t>(v >> 8);
        }
        break;
    case Kind::Gray8:
        for (size_t x = 0; x < width; ++x) dst[x] = static_cast<uint8_t>(grayOf(src[x] >> 16 & 255, src[x] >> 8 & 255, src[x] & 255));
        break;
    case Kind::GrayAlpha16: {
        const bool first = alphaFirst(alpha);
        for (size_t x = 0; x < width; ++x, dst += 2) {
            const uint32_t a = src[x] >> 24;
            uint32_t g = grayOf(src[x] >> 16 & 255, src[x] >> 8 & 255, src[x] & 255);
            // The gray was computed from premultiplied colour, so straight layouts need it divided
            // by alpha afterwards.
            if (!premultipliedAlpha(alpha)) g = unpremultiply(g, a);
            dst[first ? 0 : 1] = static_cast<uint8_t>(a);
            dst[first ? 1 : 0] = static_cast<uint8_t>(g);
        }
        break;
    }
    case Kind::AlphaOnly8:
        for (size_t x = 0; x < width; ++x) dst[x] = static_cast<uint8_t>(src[x] >> 24);
        break;
    case Kind::Mask8:
        // Inverts alpha back into a mask sample, the counterpart of the Mask8 case in readRow.
        for (size_t x = 0; x < width; ++x) dst[x] = static_cast<uint8_t>(255 - (src[x] >> 24));
        break;
    // One-bit masks are a source format only; dst is left untouched.
    case Kind::Mask1:
    case Kind::Unsupported: break;
    }
}
