#include "CommonCrypto/CommonDigest.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

std::string hex(const unsigned char* bytes, size_t count) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < count; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

std::string repeated(const std::string& piece, size_t times) {
    std::string out;
    for (size_t i = 0; i < times; ++i) out += piece;
    return out;
}

struct Vector {
    std::string input;
    const char* digest;
};

// Built on first use, not at start-up: every test of this program runs in a process of its own, and
// the million-character vector would cost each of them its time (much of it under the sanitizers).
// RFC 1321, appendix A.5.
const std::vector<Vector>& md5Vectors() {
    static const std::vector<Vector> vectors = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {repeated("1234567890", 8), "57edf4a22be3c955ac49da2e2107b67a"},
    };
    return vectors;
}

// RFC 3174, section 7.3, and the empty message.
const std::vector<Vector>& sha1Vectors() {
    static const std::vector<Vector> vectors = {
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {repeated("a", 1000000), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
        {repeated("0123456701234567012345670123456701234567012345670123456701234567", 10),
         "dea356a2cddd90c7a7ecedc5ebb563934f460452"},
    };
    return vectors;
}

}  // namespace

TEST(CommonDigest, OneShotMatchesTheRFCVectors) {
    for (const Vector& v : md5Vectors()) {
        unsigned char md[CC_MD5_DIGEST_LENGTH];
        ASSERT_EQ(CC_MD5(v.input.data(), CC_LONG(v.input.size()), md), md);
        EXPECT_EQ(hex(md, sizeof md), v.digest) << v.input.substr(0, 20);
    }
    for (const Vector& v : sha1Vectors()) {
        unsigned char md[CC_SHA1_DIGEST_LENGTH];
        ASSERT_EQ(CC_SHA1(v.input.data(), CC_LONG(v.input.size()), md), md);
        EXPECT_EQ(hex(md, sizeof md), v.digest) << v.input.substr(0, 20);
    }
    unsigned char md[CC_MD5_DIGEST_LENGTH];
    EXPECT_EQ(hex(CC_MD5(nullptr, 0, md), sizeof md), md5Vectors()[0].digest);
}

TEST(CommonDigest, IncrementalMatchesOneShotWhateverThePieces) {
    // Pieces that straddle the 64-byte block in every way, and the 65536-byte pieces callers use.
    for (size_t piece : {size_t(1), size_t(7), size_t(63), size_t(64), size_t(65), size_t(65536)}) {
        for (const Vector& v : md5Vectors()) {
            CC_MD5_CTX context;
            ASSERT_EQ(CC_MD5_Init(&context), 1);
            for (size_t at = 0; at < v.input.size(); at += piece) {
                const size_t n = std::min(piece, v.input.size() - at);
                ASSERT_EQ(CC_MD5_Update(&context, v.input.data() + at, CC_LONG(n)), 1);
            }
            unsigned char md[CC_MD5_DIGEST_LENGTH];
            ASSERT_EQ(CC_MD5_Final(md, &context), 1);
            EXPECT_EQ(hex(md, sizeof md), v.digest) << "piece " << piece;
        }
        for (const Vector& v : sha1Vectors()) {
            CC_SHA1_CTX context;
            ASSERT_EQ(CC_SHA1_Init(&context), 1);
            for (size_t at = 0; at < v.input.size(); at += piece) {
                const size_t n = std::min(piece, v.input.size() - at);
                ASSERT_EQ(CC_SHA1_Update(&context, v.input.data() + at, CC_LONG(n)), 1);
            }
            unsigned char md[CC_SHA1_DIGEST_LENGTH];
            ASSERT_EQ(CC_SHA1_Final(md, &context), 1);
            EXPECT_EQ(hex(md, sizeof md), v.digest) << "piece " << piece;
        }
    }
}

TEST(CommonDigest, ContextsCopyFinishAndRefuseMisuse) {
    CC_MD5_CTX context;
    // Not initialized yet.
    EXPECT_EQ(CC_MD5_Update(&context, "a", 1), 0);
    unsigned char md[CC_MD5_DIGEST_LENGTH];
    EXPECT_EQ(CC_MD5_Final(md, &context), 0);

    ASSERT_EQ(CC_MD5_Init(&context), 1);
    ASSERT_EQ(CC_MD5_Update(&context, "message ", 8), 1);
    CC_MD5_CTX copy = context;  // continues on its own from "message "
    ASSERT_EQ(CC_MD5_Update(&context, "digest", 6), 1);
    ASSERT_EQ(CC_MD5_Final(md, &context), 1);
    EXPECT_EQ(hex(md, sizeof md), "f96b697d7cb7938d525a2f31aaf161d0");
    ASSERT_EQ(CC_MD5_Final(md, &copy), 1);
    unsigned char expected[CC_MD5_DIGEST_LENGTH];
    CC_MD5("message ", 8, expected);
    EXPECT_EQ(hex(md, sizeof md), hex(expected, sizeof expected));

    // Final ends the context; it must be initialized again.
    EXPECT_EQ(CC_MD5_Update(&context, "a", 1), 0);
    ASSERT_EQ(CC_MD5_Init(&context), 1);
    EXPECT_EQ(CC_MD5_Update(&context, nullptr, 0), 1);
    EXPECT_EQ(CC_MD5_Update(&context, nullptr, 5), 0);
    EXPECT_EQ(CC_MD5_Init(nullptr), 0);

    CC_SHA1_CTX sha;
    ASSERT_EQ(CC_SHA1_Init(&sha), 1);
    ASSERT_EQ(CC_SHA1_Init(&sha), 1);  // starting again discards what came before
    ASSERT_EQ(CC_SHA1_Update(&sha, "abc", 3), 1);
    unsigned char digest[CC_SHA1_DIGEST_LENGTH];
    ASSERT_EQ(CC_SHA1_Final(digest, &sha), 1);
    EXPECT_EQ(hex(digest, sizeof digest), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

// A finished context is kept for the thread's next digest, of either kind: contexts that overlap,
// change kind, or end on another thread than they began on must each still give their own digest.
TEST(CommonDigest, ContextsStayApartWhenFinishedOnesAreUsedAgain) {
    const auto md5Of = [](CC_MD5_CTX& context) {
        unsigned char md[CC_MD5_DIGEST_LENGTH];
        return CC_MD5_Final(md, &context) == 1 ? hex(md, sizeof md) : std::string("failed");
    };
    const auto sha1Of = [](CC_SHA1_CTX& context) {
        unsigned char md[CC_SHA1_DIGEST_LENGTH];
        return CC_SHA1_Final(md, &context) == 1 ? hex(md, sizeof md) : std::string("failed");
    };
    CC_SHA1_CTX sha;
    ASSERT_EQ(CC_SHA1_Init(&sha), 1);
    CC_SHA1_Update(&sha, "abc", 3);
    EXPECT_EQ(sha1Of(sha), "a9993e364706816aba3e25717850c26c9cd0d89d");

    // Both begin; the first to end leaves its context to the third, while the second goes on.
    CC_MD5_CTX first;
    CC_MD5_CTX second;
    CC_MD5_CTX third;
    ASSERT_EQ(CC_MD5_Init(&first), 1);
    ASSERT_EQ(CC_MD5_Init(&second), 1);
    CC_MD5_Update(&first, "abc", 3);
    CC_MD5_Update(&second, "message ", 8);
    EXPECT_EQ(md5Of(first), "900150983cd24fb0d6963f7d28e17f72");
    ASSERT_EQ(CC_MD5_Init(&third), 1);
    CC_MD5_Update(&third, "a", 1);
    CC_MD5_Update(&second, "digest", 6);
    EXPECT_EQ(CC_MD5_Update(&first, "a", 1), 0);  // ended, though its context lives on in third
    EXPECT_EQ(md5Of(second), "f96b697d7cb7938d525a2f31aaf161d0");
    EXPECT_EQ(md5Of(third), "0cc175b9c0f1b6a831c399e269772661");

    // A context kept from an MD5 serves a SHA-1.
    ASSERT_EQ(CC_SHA1_Init(&sha), 1);
    EXPECT_EQ(sha1Of(sha), "da39a3ee5e6b4b0d3255bfef95601890afd80709");

    // Begun here, ended on other threads, while those threads hash on their own.
    std::vector<CC_MD5_CTX> begun(8);
    for (CC_MD5_CTX& context : begun) {
        ASSERT_EQ(CC_MD5_Init(&context), 1);
        CC_MD5_Update(&context, "message ", 8);
    }
    std::vector<std::string> ended(begun.size());
    std::vector<std::thread> threads;
    for (size_t i = 0; i < begun.size(); ++i) {
        threads.emplace_back([&, i] {
            for (int round = 0; round < 50; ++round) {
                CC_MD5_CTX own;
                CC_MD5_Init(&own);
                CC_MD5_Update(&own, "abc", 3);
                if (md5Of(own) != "900150983cd24fb0d6963f7d28e17f72") ended[i] = "wrong own digest";
            }
            CC_MD5_Update(&begun[i], "digest", 6);
            if (ended[i].empty()) ended[i] = md5Of(begun[i]);
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (const std::string& digest : ended) EXPECT_EQ(digest, "f96b697d7cb7938d525a2f31aaf161d0");
}
