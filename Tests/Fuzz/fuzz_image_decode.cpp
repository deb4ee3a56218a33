// Decoding arbitrary bytes as an image must never crash: it gives an image or nothing; reading its
// IPTC block gives a dictionary, perhaps empty.
#include <cstddef>
#include <cstdint>

#include "ImageIO/CGImageProperties.h"
#include "ImageIO/CGImageSource.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (CGImageRef image = ImageIODecode(data, size)) {
        if (image->width() == 0 || image->height() == 0) __builtin_trap();
    }
    // The thumbnail path decodes at a reduced scale and resizes.
    if (CGImageRef thumb = ImageIODecode(data, size, 16)) {
        if (thumb->width() > 16 || thumb->height() > 16) __builtin_trap();
    }
    // The IPTC reader walks segments, resources and data sets by their own lengths.
    const Value iptc = ImageIOReadIPTC(data, size);
    if (!iptc.isDictionary()) __builtin_trap();
    return 0;
}
