// Untrusted bytes through the data codecs: raw inflate (bounded), Base64 and hexadecimal decoding.
// Whatever decodes must encode back to something that decodes to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Utilities/NSData+Base64.h"
#include "Utilities/NSData+Gzip.h"
#include "Utilities/NSData+QVAdditions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Value::Data bytes(data, data + size);
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    if (auto inflated = NSData_Gzip::gzipInflate(bytes, 1 << 20)) {
        if (inflated->size() > (1u << 20)) std::abort();
        auto again = NSData_Gzip::gzipDeflate(*inflated);
        if (!again || NSData_Gzip::gzipInflate(*again, 1 << 20) != inflated) std::abort();
    }
    if (auto decoded = NSData_Base64::dataWithBase64EncodedString(text)) {
        if (NSData_Base64::dataWithBase64EncodedString(NSData_Base64::base64Encoding(*decoded)) != decoded) std::abort();
    }
    if (auto decoded = NSData_QVAdditions::qvDataFromHexString(text)) {
        if (NSData_QVAdditions::qvDataFromHexString(NSData_QVAdditions::hexString(*decoded)) != decoded) std::abort();
    }
    return 0;
}
