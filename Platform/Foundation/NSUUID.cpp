/*
 * Makes UUID text from a random generator kept per thread, so callers need no lock, and checks the
 * shape of such text.
 */
#include "Foundation/NSUUID.h"

#include <array>
#include <cctype>
#include <random>

namespace NSUUID {

std::string UUIDString() {
    thread_local std::mt19937_64 generator{std::random_device{}()};
    std::array<uint8_t, 16> bytes{};
    for (size_t i = 0; i < bytes.size(); i += 8) {
        const uint64_t r = generator();
        for (size_t k = 0; k < 8; ++k) bytes[i + k] = uint8_t(r >> (8 * k));
    }
    // The high four bits become the version: 0xAB turns into 0x4B, so the third group starts with
    // 4.
    bytes[6] = uint8_t((bytes[6] & 0x0F) | 0x40);
    // The top two bits become binary 10, the variant: 0xFF turns into 0xBF.
    bytes[8] = uint8_t((bytes[8] & 0x3F) | 0x80);
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        out += kHex[bytes[i] >> 4];
        out += kHex[bytes[i] & 0x0F];
    }
    return out;
}

// Lower-case digits pass too, and the version and variant digits are not checked.
bool isUUIDString(const std::string& text) {
    if (text.size() != 36) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-') return false;
        } else if (!std::isxdigit(static_cast<unsigned char>(text[i]))) {
            return false;
        }
    }
    return true;
}

}  // namespace NSUUID
