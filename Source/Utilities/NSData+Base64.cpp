/*
 * Converts between bytes and Base64 text, moving 24 bits at a time as four letters of six bits or
 * three bytes of eight. Decoding looks letters up in kReverse, which is derived from the same
 * kAlphabet that encoding indexes, so the two directions cannot drift apart. Each direction
 * finishes with a separate step for an incomplete group.
 */
#include "Utilities/NSData+Base64.h"

#include <array>
#include <cstdint>

namespace NSData_Base64 {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Lies outside 0 to 63, so it can't be confused with a letter's value; 0 would not do, being the
// value of 'A'.
constexpr uint8_t kInvalid = 127;

// Built at compile time, so it is complete before any decode reads it.
constexpr std::array<uint8_t, 256> kReverse = [] {
    std::array<uint8_t, 256> table{};
    table.fill(kInvalid);
    for (uint8_t i = 0; i < 64; ++i) table[static_cast<uint8_t>(kAlphabet[i])] = i;
    return table;
}();

// The C locale's white-space class.
constexpr bool isSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

std::optional<Value::Data> dataWithBase64EncodedString(std::string_view text) {
    Value::Data out;
    // An upper bound: skipped characters only make the result shorter.
    out.reserve((text.size() + 3) / 4 * 3);
    uint8_t group[4];
    size_t filled = 0;
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (isSpace(c) || c == '=') continue;
        const uint8_t value = kReverse[c];
        if (value == kInvalid) return std::nullopt;  // also every byte of a non-ASCII character
        group[filled++] = value;
        if (filled == 4) {
            // The casts drop the bits that went into the byte before. "TWFu" has the values 19,
            // 22, 5, 46, which give 77, 97, 110, the bytes of "Man".
            out.push_back(static_cast<uint8_t>(group[0] << 2 | group[1] >> 4));
            out.push_back(static_cast<uint8_t>(group[1] << 4 | group[2] >> 2));
            out.push_back(static_cast<uint8_t>(group[2] << 6 | group[3]));
            filled = 0;
        }
    }
    switch (filled) {
    case 1:
        return std::nullopt;  // six bits cannot make a byte
    case 2:
        // Two letters hold 12 bits; the last four are discarded without being checked.
        out.push_back(static_cast<uint8_t>(group[0] << 2 | group[1] >> 4));
        break;
    case 3:
        out.push_back(static_cast<uint8_t>(group[0] << 2 | group[1] >> 4));
        out.push_back(static_cast<uint8_t>(group[1] << 4 | group[2] >> 2));
        break;
    default:
        break;
    }
    return out;
}

std::string base64Encoding(const Value::Data& data) {
    std::string out;
    out.reserve((data.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= data.size(); i += 3) {
        const uint8_t b0 = data[i], b1 = data[i + 1], b2 = data[i + 2];
        out += kAlphabet[b0 >> 2];
        out += kAlphabet[(b0 & 3) << 4 | b1 >> 4];
        out += kAlphabet[(b1 & 15) << 2 | b2 >> 6];
        out += kAlphabet[b2 & 63];
    }
    // The missing low bits are filled with zeros. The single byte 77 gives 77 >> 2 = 19 and (77 &
    // 3) << 4 = 16, hence "TQ==".
    if (data.size() - i == 1) {
        const uint8_t b0 = data[i];
        out += kAlphabet[b0 >> 2];
        out += kAlphabet[(b0 & 3) << 4];
        out += "==";
    } else if (data.size() - i == 2) {
        const uint8_t b0 = data[i], b1 = data[i + 1];
        out += kAlphabet[b0 >> 2];
        out += kAlphabet[(b0 & 3) << 4 | b1 >> 4];
        out += kAlphabet[(b1 & 15) << 2];
        out += '=';
    }
    return out;
}

}  // namespace NSData_Base64
