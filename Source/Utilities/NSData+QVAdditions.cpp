/*
 * Converts bytes to and from hexadecimal text and gives SHA-1 and MD5 digests in that form. Both
 * digests feed the data to an incremental context in pieces and pass the finished bytes to hexOf.
 * The digit table chosen there sets the case: lower for hexString and sha1, upper for md5.
 */
#include "Utilities/NSData+QVAdditions.h"

#include <algorithm>
#include <cstdint>

#include "CommonCrypto/CommonDigest.h"

namespace NSData_QVAdditions {

namespace {

int hexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The digits must hold 16 characters, one for each half byte.
std::string hexOf(const uint8_t* bytes, size_t count, const char* digits) {
    std::string out(count * 2, '\0');
    for (size_t i = 0; i < count; ++i) {
        out[2 * i] = digits[bytes[i] >> 4];
        out[2 * i + 1] = digits[bytes[i] & 0x0f];
    }
    return out;
}

constexpr char kLowerDigits[] = "0123456789abcdef";
constexpr char kUpperDigits[] = "0123456789ABCDEF";

// The one-shot and incremental digests take 32-bit lengths; larger buffers go in pieces.
constexpr size_t kDigestPiece = 65536;

}  // namespace

std::optional<Value::Data> qvDataFromHexString(std::string_view hexString) {
    // Halving rounds down, so an odd last digit is not read: "abc" gives the single byte 0xab.
    Value::Data out(hexString.size() / 2);
    for (size_t i = 0; i < out.size(); ++i) {
        const int high = hexDigitValue(hexString[2 * i]);
        const int low = hexDigitValue(hexString[2 * i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        // For "4f" this is 4 << 4 | 15, or 79.
        out[i] = static_cast<uint8_t>(high << 4 | low);
    }
    return out;
}

std::string hexString(const Value::Data& data) { return hexOf(data.data(), data.size(), kLowerDigits); }

std::string sha1(const Value::Data& data) {
    CC_SHA1_CTX context;
    CC_SHA1_Init(&context);
    // For 100000 bytes the pieces are 65536 and 34464. Empty data skips the loop and still yields
    // a digest.
    for (size_t offset = 0; offset < data.size(); offset += kDigestPiece) {
        CC_SHA1_Update(&context, data.data() + offset, static_cast<CC_LONG>(std::min(kDigestPiece, data.size() - offset)));
    }
    unsigned char digest[CC_SHA1_DIGEST_LENGTH];
    CC_SHA1_Final(digest, &context);
    return hexOf(digest, sizeof digest, kLowerDigits);
}

std::optional<std::string> md5(const Value::Data& data) {
    // Unlike sha1, empty data gives no digest here.
    if (data.empty()) return std::nullopt;
    CC_MD5_CTX context;
    CC_MD5_Init(&context);
    for (size_t offset = 0; offset < data.size(); offset += kDigestPiece) {
        CC_MD5_Update(&context, data.data() + offset, static_cast<CC_LONG>(std::min(kDigestPiece, data.size() - offset)));
    }
    unsigned char digest[CC_MD5_DIGEST_LENGTH];
    CC_MD5_Final(digest, &context);
    return hexOf(digest, sizeof digest, kUpperDigits);
}

}  // namespace NSData_QVAdditions
