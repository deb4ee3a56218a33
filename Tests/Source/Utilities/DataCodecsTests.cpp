/*
 * Checks hexadecimal, digest, Base64, raw deflate and CRC-32 helpers on byte buffers. Expected
 * values come from published vectors, hand-written streams or zlib called directly, so a mistake
 * made the same way in encoding and decoding does not cancel out. Decoders report bad input with
 * an empty optional, which is kept distinct from a valid result of zero bytes. The random inputs
 * use fixed seeds, so a failure can be repeated.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "CommonCrypto/CommonDigest.h"
#include "Utilities/NSData+Base64.h"
#include "Utilities/NSData+Gzip.h"
#include "Utilities/NSData+QVAdditions.h"

namespace {

Value::Data bytes(std::string_view text) { return Value::Data(text.begin(), text.end()); }

Value::Data randomBytes(size_t count, unsigned seed) {
    // The standard fixes the output of mt19937 for a given seed, so the same bytes come out on
    // each platform. Only the low byte of each draw is kept.
    std::mt19937 generator(seed);
    Value::Data out(count);
    for (auto& b : out) b = static_cast<uint8_t>(generator());
    return out;
}

// Text with enough repetition to compress well, and enough variety not to be trivial.
Value::Data compressibleBytes(size_t count) {
    Value::Data out;
    out.reserve(count);
    // The lines repeat after 97 of them, about 2.8 KB, well within deflate's 32 KB window, so
    // later rounds can be coded as matches. The text is cut in mid-line when the count is reached.
    for (size_t i = 0; out.size() < count; ++i) {
        const std::string line = "line " + std::to_string(i % 97) + ": the quick brown fox\n";
        for (char c : line) {
            if (out.size() == count) break;
            out.push_back(static_cast<uint8_t>(c));
        }
    }
    return out;
}

// zlib's own raw inflate, independent of the code under test.
std::optional<Value::Data> zlibRawInflate(const Value::Data& input) {
    z_stream stream{};
    // Negative window bits select a raw stream, without header or checksum, with the full 32 KB
    // window.
    if (inflateInit2(&stream, -15) != Z_OK) return std::nullopt;
    Value::Data out;
    unsigned char buffer[4096];
    stream.next_in = const_cast<Bytef*>(input.data());
    stream.avail_in = static_cast<uInt>(input.size());
    int status;
    // Each round empties the output buffer, so the output may be much longer than 4096 bytes.
    // Truncated input cannot loop forever: with no progress possible, inflate returns Z_BUF_ERROR,
    // which ends the loop and is turned into an empty result below.
    do {
        stream.next_out = buffer;
        stream.avail_out = sizeof buffer;
        status = inflate(&stream, Z_NO_FLUSH);
        out.insert(out.end(), buffer, buffer + (sizeof buffer - stream.avail_out));
    } while (status == Z_OK);
    inflateEnd(&stream);
    if (status != Z_STREAM_END) return std::nullopt;
    return out;
}

Value::Data zlibRawDeflate(const Value::Data& input, int level, int strategy) {
    z_stream stream{};
    EXPECT_EQ(deflateInit2(&stream, level, Z_DEFLATED, -15, 8, strategy), Z_OK);
    // deflateBound gives the largest size the output can have, so one call with Z_FINISH is
    // enough. The buffer is then cut to the bytes really written.
    Value::Data out(deflateBound(&stream, input.size()));
    stream.next_in = const_cast<Bytef*>(input.data());
    stream.avail_in = static_cast<uInt>(input.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// ---- Hexadecimal ---------------------------------------------------------------------------------

TEST(DataHexTest, DecodesPairsOfEitherCase) {
    struct Case {
        const char* text;
        std::optional<Value::Data> expected;
    };
    // The cases with a space and with a plus sign matter because the C number parsers accept both
    // in front of digits. Here they make the whole text invalid, not just the pair they stand in.
    const Case cases[] = {
        {"0aFf", Value::Data{0x0a, 0xff}},
        {"0aF", Value::Data{0x0a}},  // an odd final digit is ignored
        {"", Value::Data{}},
        {"00112233445566778899AaBbCcDdEeFf", Value::Data{0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99,
                                                       0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff}},
        {"zz", std::nullopt},
        {"0g", std::nullopt},
        {"a1 2", std::nullopt},  // a space is not a digit
        {"+1", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NSData_QVAdditions::qvDataFromHexString(c.text), c.expected) << c.text;
    }
}

TEST(DataHexTest, EncodesLowerCaseAndRoundTrips) {
    EXPECT_EQ(NSData_QVAdditions::hexString(Value::Data{0x0a, 0xff}), "0aff");
    EXPECT_EQ(NSData_QVAdditions::hexString(Value::Data{}), "");
    const Value::Data all = [] {
        // Covers each byte value once, which must give 512 digits and, decoded again, the same 256
        // bytes.
        Value::Data d(256);
        for (int i = 0; i < 256; ++i) d[i] = static_cast<uint8_t>(i);
        return d;
    }();
    const std::string text = NSData_QVAdditions::hexString(all);
    EXPECT_EQ(text.size(), 512u);
    EXPECT_EQ(text.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(NSData_QVAdditions::qvDataFromHexString(text), all);
}

// ---- Digests -------------------------------------------------------------------------------------

TEST(DataDigestTest, MD5IsUpperCaseAndNothingForEmptyData) {
    // RFC 1321, appendix A.5, in upper case.
    const std::pair<const char*, const char*> vectors[] = {
        {"a", "0CC175B9C0F1B6A831C399E269772661"},
        {"abc", "900150983CD24FB0D6963F7D28E17F72"},
        {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
        {"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57EDF4A22BE3C955AC49DA2E2107B67A"},
    };
    for (const auto& [input, digest] : vectors) EXPECT_EQ(NSData_QVAdditions::md5(bytes(input)), digest) << input;
    // No bytes give no MD5 at all, unlike SHA-1 below, which returns the digest of empty input.
    EXPECT_EQ(NSData_QVAdditions::md5(Value::Data{}), std::nullopt);
}

TEST(DataDigestTest, MD5OfDataLongerThanOnePieceMatchesOneShot) {
    // Crosses the 65536-byte pieces the digest is fed in, with a remainder.
    const Value::Data data = randomBytes(65536 * 2 + 123, 7);
    unsigned char digest[CC_MD5_DIGEST_LENGTH];
    CC_MD5(data.data(), static_cast<CC_LONG>(data.size()), digest);
    // hexString writes lower case, so the letters are raised before comparing with the upper-case
    // MD5 text.
    std::string expected = NSData_QVAdditions::hexString(Value::Data(digest, digest + sizeof digest));
    for (auto& c : expected) c = static_cast<char>(toupper(c));
    EXPECT_EQ(NSData_QVAdditions::md5(data), expected);
}

TEST(DataDigestTest, SHA1IsLowerCase) {
    // RFC 3174, section 7.3, and the digest of no bytes.
    const std::pair<std::string, const char*> vectors[] = {
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    };
    for (const auto& [input, digest] : vectors) EXPECT_EQ(NSData_QVAdditions::sha1(bytes(input)), digest);
}

// ---- Base64 --------------------------------------------------------------------------------------

TEST(DataBase64Test, EncodesRFC4648Vectors) {
    // RFC 4648, section 10.
    const std::pair<const char*, const char*> vectors[] = {
        {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
    };
    // The vectors run from zero to six bytes, so each padding length occurs: none, one and two
    // signs. Each pair is checked in both directions.
    for (const auto& [input, text] : vectors) {
        EXPECT_EQ(NSData_Base64::base64Encoding(bytes(input)), text) << input;
        EXPECT_EQ(NSData_Base64::dataWithBase64EncodedString(text), bytes(input)) << text;
    }
}

TEST(DataBase64Test, DecodesLeniently) {
    struct Case {
        const char* text;
        std::optional<Value::Data> expected;
    };
    const Value::Data foo = bytes("foo");
    // Each letter carries 6 bits. Two left over in the last group hold 12 bits, enough for one
    // byte, and three hold 18, enough for two, but a single letter holds only 6 and is refused.
    // "+/+/" has the values 62, 63, 62, 63, which regroup into fb ff bf.
    const Case cases[] = {
        {"Zm9v", foo},
        {"Z m\t9\nv", foo},            // white space anywhere
        {"Zm\r\n9\v\fv ", foo},
        {"Z=m9v", foo},                 // "=" is skipped wherever it stands
        {"Zm9vYmE", bytes("fooba")},    // three letters in the last group, no padding
        {"Zm9vYmE=", bytes("fooba")},
        {"Zm9vYg", bytes("foob")},      // two letters
        {"Zm9vY", std::nullopt},        // one letter cannot make a byte
        {"Zm9*", std::nullopt},
        {"Zm9v\xc3\xa9", std::nullopt}, // a non-ASCII letter
        {"-_", std::nullopt},           // the URL alphabet is not this one
        {"", Value::Data{}},
        {"====", Value::Data{}},
        {"+/+/", Value::Data{0xfb, 0xff, 0xbf}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NSData_Base64::dataWithBase64EncodedString(c.text), c.expected) << c.text;
    }
}

TEST(DataBase64Test, RoundTripsEveryLength) {
    // Lengths 0 to 69 pass through each remainder of three many times. The length is also the
    // seed, so a failing length names its data.
    for (size_t length = 0; length < 70; ++length) {
        const Value::Data data = randomBytes(length, static_cast<unsigned>(length));
        const std::string text = NSData_Base64::base64Encoding(data);
        // Each group of three bytes, even one only begun, takes four letters: 4 bytes give (4 + 2)
        // / 3 * 4 = 8.
        EXPECT_EQ(text.size(), (length + 2) / 3 * 4);
        EXPECT_EQ(NSData_Base64::dataWithBase64EncodedString(text), data) << length;
    }
}

// ---- Raw deflate ---------------------------------------------------------------------------------

// "The quick brown fox jumps over the lazy dog. " four times, compressed by another program's raw
// deflate (level 9, window bits -15).
const Value::Data kForeignRawDeflate = {
    0x0b, 0xc9, 0x48, 0x55, 0x28, 0x2c, 0xcd, 0x4c, 0xce, 0x56, 0x48, 0x2a, 0xca, 0x2f, 0xcf, 0x53, 0x48,
    0xcb, 0xaf, 0x50, 0xc8, 0x2a, 0xcd, 0x2d, 0x28, 0x56, 0xc8, 0x2f, 0x4b, 0x2d, 0x52, 0x28, 0x01, 0x4a,
    0xe7, 0x24, 0x56, 0x55, 0x2a, 0xa4, 0xe4, 0xa7, 0xeb, 0x29, 0x84, 0x0c, 0x0e, 0xc5, 0x00};

TEST(DataGzipTest, DeflateWritesARawStreamThatZlibInflates) {
    // A single byte, text that repeats, and noise that hardly shrinks lead the compressor along
    // different ways. Each result is inflated by zlib directly and by the helper.
    for (const Value::Data& input : {bytes("a"), compressibleBytes(100000), randomBytes(70000, 3)}) {
        const auto compressed = NSData_Gzip::gzipDeflate(input);
        ASSERT_TRUE(compressed);
        ASSERT_FALSE(compressed->empty());
        // No gzip magic (1f 8b) and no zlib header (78 xx): the first byte is a block header.
        EXPECT_FALSE((*compressed)[0] == 0x1f && compressed->size() > 1 && (*compressed)[1] == 0x8b);
        EXPECT_NE((*compressed)[0], 0x78);
        EXPECT_EQ(zlibRawInflate(*compressed), input);
        EXPECT_EQ(NSData_Gzip::gzipInflate(*compressed), input);
    }
    // At most a tenth of the input size, so a compressor that merely stores its input would fail
    // here.
    EXPECT_LT(NSData_Gzip::gzipDeflate(compressibleBytes(100000))->size(), 10000u);
}

TEST(DataGzipTest, InflatesStreamsOfOtherDeflaters) {
    std::string expected;
    for (int i = 0; i < 4; ++i) expected += "The quick brown fox jumps over the lazy dog. ";
    EXPECT_EQ(NSData_Gzip::gzipInflate(kForeignRawDeflate), bytes(expected));

    // A stored block written by hand after RFC 1951 (final, type 0, LEN, NLEN, bytes).
    const Value::Data stored = {0x01, 0x05, 0x00, 0xfa, 0xff, 'h', 'e', 'l', 'l', 'o'};
    // LEN is 05 00, low byte first, so 5, and NLEN is fa ff, its bitwise complement. Only then are
    // the five bytes copied out.
    EXPECT_EQ(NSData_Gzip::gzipInflate(stored), bytes("hello"));

    // zlib at other levels and strategies.
    const Value::Data input = compressibleBytes(200000);
    // Level 0 stores the data, and as one stored block holds at most 65535 bytes, 200000 bytes
    // need several. Z_FIXED uses the predefined codes and Z_HUFFMAN_ONLY writes no matches, so the
    // different block forms are read.
    for (int level : {0, 1, 6}) {
        for (int strategy : {Z_DEFAULT_STRATEGY, Z_FIXED, Z_HUFFMAN_ONLY}) {
            EXPECT_EQ(NSData_Gzip::gzipInflate(zlibRawDeflate(input, level, strategy)), input) << level << strategy;
        }
    }
}

TEST(DataGzipTest, EmptyDataIsGivenBack) {
    // Empty input is a case of its own in both directions: zero bytes are not a valid deflate
    // stream, yet inflating them gives empty data, not an error.
    EXPECT_EQ(NSData_Gzip::gzipDeflate(Value::Data{}), Value::Data{});
    EXPECT_EQ(NSData_Gzip::gzipInflate(Value::Data{}), Value::Data{});
}

TEST(DataGzipTest, DamagedOrTruncatedStreamsGiveNothing) {
    const Value::Data input = compressibleBytes(50000);
    const Value::Data compressed = *NSData_Gzip::gzipDeflate(input);

    // Losing just the last byte has to be noticed too. The data decoded up to that point is not
    // returned.
    for (size_t cut : {size_t{1}, compressed.size() / 2, compressed.size() - 1}) {
        EXPECT_EQ(NSData_Gzip::gzipInflate(Value::Data(compressed.begin(), compressed.begin() + cut)), std::nullopt)
            << cut;
    }
    // A block type of 3 is reserved.
    EXPECT_EQ(NSData_Gzip::gzipInflate(Value::Data{0x07, 0x00}), std::nullopt);
    // A stored block whose NLEN does not complement LEN.
    EXPECT_EQ(NSData_Gzip::gzipInflate(Value::Data{0x01, 0x05, 0x00, 0x00, 0x00, 'h', 'e', 'l', 'l', 'o'}),
              std::nullopt);
    // zlib- and gzip-wrapped streams are not raw streams.
    const Value::Data zlibWrapped = {0x78, 0x9c, 0x4b, 0x04, 0x00, 0x00, 0x62, 0x00, 0x62};
    // Read as raw deflate, the low three bits of 0x78 announce a stored block. The next bytes then
    // give LEN 0x4b9c and NLEN 0x0004, which do not complement each other, so the stream is
    // refused.
    EXPECT_EQ(NSData_Gzip::gzipInflate(zlibWrapped), std::nullopt);

    // Every single flipped byte either fails cleanly or inflates to something (never a crash).
    std::mt19937 generator(11);
    // The result is not compared, because a raw stream has no checksum and a changed byte may
    // still decode to other data.
    for (int i = 0; i < 200; ++i) {
        Value::Data damaged = compressed;
        // The mask lies between 1 and 255, never 0, so the chosen byte really changes.
        damaged[generator() % damaged.size()] ^= static_cast<uint8_t>(1 + generator() % 255);
        (void)NSData_Gzip::gzipInflate(damaged);
    }
    // Random bytes are almost never a valid stream; they must not crash either.
    for (unsigned seed = 0; seed < 50; ++seed) (void)NSData_Gzip::gzipInflate(randomBytes(64, seed));
}

TEST(DataGzipTest, InflateRefusesToExpandBeyondTheBound) {
    // 16 MiB of zeros compresses to a few kilobytes.
    const Value::Data zeros(16u << 20, 0);
    const Value::Data bomb = *NSData_Gzip::gzipDeflate(zeros);
    ASSERT_LT(bomb.size(), 40000u);

    // The bound limits the inflated size, not the size of the input. Going over it gives nothing
    // at all, not the part that fitted.
    EXPECT_EQ(NSData_Gzip::gzipInflate(bomb, 1u << 20), std::nullopt);
    // One byte short of the true size is refused, and the exact size passes in the next check,
    // which pins down the edge.
    EXPECT_EQ(NSData_Gzip::gzipInflate(bomb, zeros.size() - 1), std::nullopt);
    EXPECT_EQ(NSData_Gzip::gzipInflate(bomb, zeros.size()), zeros);  // exactly the bound is allowed
    EXPECT_EQ(NSData_Gzip::gzipInflate(bomb), zeros);                 // within the default bound

    const Value::Data small = bytes("hello");
    const Value::Data compressed = *NSData_Gzip::gzipDeflate(small);
    EXPECT_EQ(NSData_Gzip::gzipInflate(compressed, 5), small);
    EXPECT_EQ(NSData_Gzip::gzipInflate(compressed, 4), std::nullopt);
    // A bound of zero is taken literally and does not mean unlimited.
    EXPECT_EQ(NSData_Gzip::gzipInflate(compressed, 0), std::nullopt);
}

TEST(DataGzipTest, CRC32MatchesTheStandardCheckValue) {
    // The first value is the usual check value for this CRC, taken over the digits 1 to 9. Empty
    // data gives 0, so here it has a result where MD5 has none.
    EXPECT_EQ(NSData_Gzip::crc32(bytes("123456789")), 0xcbf43926u);
    EXPECT_EQ(NSData_Gzip::crc32(Value::Data{}), 0u);
    EXPECT_EQ(NSData_Gzip::crc32(bytes("The quick brown fox jumps over the lazy dog")), 0x414fa339u);
}

}  // namespace
