/*
 * Digs caption texts out of a JPEG by descending three nested layouts: ImageIOReadIPTC walks the
 * marker segments, readResources the resources inside a Photoshop segment, and readDatasets the
 * data sets inside resource 0x0404. All three levels fill one dictionary passed by reference, so
 * texts gathered before a malformed length are kept. CGImageSourceCopyPropertiesAtIndex wraps the
 * result for an image source.
 */
#include "ImageIO/CGImageProperties.h"

#include "Foundation/NSString.h"

#include <cstring>
#include <string>

namespace {

// The caller must have checked that n bytes are readable; n up to 4 fits the result. Bytes 0x01
// 0x2C give 1 * 256 + 44 = 300.
uint32_t bigEndian(const uint8_t* p, size_t n) {
    uint32_t v = 0;
    for (size_t i = 0; i < n; ++i) v = (v << 8) | p[i];
    return v;
}

std::string text(const uint8_t* p, size_t n) {
    if (auto utf8 = NSString::initWithData_encoding(p, n, NSUTF8StringEncoding)) return *utf8;
    // Latin-1, the records' default character set, decodes any bytes.
    return NSString::initWithData_encoding(p, n, NSISOLatin1StringEncoding).value_or(std::string());
}

const char* applicationRecordKey(uint8_t dataset) {
    switch (dataset) {
    case 5: return kCGImagePropertyIPTCObjectName;
    case 22: return kCGImagePropertyIPTCFixtureIdentifier;
    case 80: return kCGImagePropertyIPTCByline;
    case 105: return kCGImagePropertyIPTCHeadline;
    case 120: return kCGImagePropertyIPTCCaptionAbstract;
    default: return nullptr;
    }
}

// The data sets of an IPTC-NAA block: 0x1C, record, data set, a 2-byte length, the data.
void readDatasets(const uint8_t* p, size_t n, Value::Dictionary& out) {
    size_t i = 0;
    while (i + 5 <= n && p[i] == 0x1C) {
        const uint8_t record = p[i + 1], dataset = p[i + 2];
        const uint32_t length = bigEndian(p + i + 3, 2);
        if (length & 0x8000) return;  // the extended form only carries large objects (no text we read)
        i += 5;
        if (length > n - i) return;
        if (record == 2) {
            // The first text for a key wins, even across segments, since they share `out`; a
            // second by-line is dropped.
            if (const char* key = applicationRecordKey(dataset); key && !out.contains(key)) out[key] = Value(text(p + i, length));
        }
        i += length;
    }
}

// Photoshop image resources: "8BIM", an id, a Pascal name padded to even, a 4-byte size, the data
// padded to even.
void readResources(const uint8_t* p, size_t n, Value::Dictionary& out) {
    size_t i = 0;
    while (i + 7 <= n && std::memcmp(p + i, "8BIM", 4) == 0) {
        const uint32_t id = bigEndian(p + i + 4, 2);
        // Counts the length byte with the name before padding: an empty name takes 1, padded to 2;
        // a 3-letter name takes 4 and needs no pad.
        size_t nameLength = p[i + 6] + 1u;
        if (nameLength % 2) ++nameLength;
        i += 6;
        // The order matters: the first test keeps the subtraction in the second from wrapping
        // below zero.
        if (nameLength > n - i || n - i - nameLength < 4) return;
        i += nameLength;
        const size_t size = bigEndian(p + i, 4);
        i += 4;
        if (size > n - i) return;
        if (id == 0x0404) readDatasets(p + i, size, out);
        // An odd-sized last resource without its pad byte leaves i at n + 1; the loop condition
        // then ends the walk before n - i is computed again.
        i += size + (size % 2);
    }
}

}  // namespace

Value ImageIOReadIPTC(const uint8_t* bytes, size_t length) {
    Value::Dictionary iptc;
    if (!bytes || length < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8) return Value(iptc);
    static constexpr char kPhotoshop[] = "Photoshop 3.0";  // with its terminating zero
    size_t i = 2;
    while (i + 4 <= length) {
        if (bytes[i] != 0xFF) break;
        const uint8_t marker = bytes[i + 1];
        if (marker == 0xFF) {  // fill byte
            ++i;
            continue;
        }
        if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {  // no length
            i += 2;
            continue;
        }
        if (marker == 0xDA || marker == 0xD9) break;  // the scan: no more markers of interest
        const size_t segment = bigEndian(bytes + i + 2, 2);
        // The segment length includes its own two bytes, so a value below 2 would make
        // payloadLength wrap.
        if (segment < 2 || segment > length - i - 2) break;
        const uint8_t* payload = bytes + i + 4;
        const size_t payloadLength = segment - 2;
        if (marker == 0xED && payloadLength >= sizeof kPhotoshop && std::memcmp(payload, kPhotoshop, sizeof kPhotoshop) == 0) {
            readResources(payload + sizeof kPhotoshop, payloadLength - sizeof kPhotoshop, iptc);
        }
        i += 2 + segment;
    }
    return Value(iptc);
}

Value CGImageSourceCopyPropertiesAtIndex(const CGImageSourceRef& source, size_t index, const Value&) {
    if (!source || index != 0 || CGImageSourceGetCount(source) == 0) return Value();
    Value::Dictionary properties;
    if (source->type() == "public.jpeg") {
        Value iptc = ImageIOReadIPTC(source->bytes().data(), source->bytes().size());
        // The key is left out when no text was found, so its presence means at least one entry.
        if (iptc.asDictionary() && !iptc.asDictionary()->empty()) properties[kCGImagePropertyIPTCDictionary] = std::move(iptc);
    }
    return Value(properties);
}
