#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

// MD5 and SHA-1 with the platform's digest interface, computed by OpenSSL's libcrypto.
using CC_LONG = uint32_t;

inline constexpr size_t CC_MD5_DIGEST_LENGTH = 16;
inline constexpr size_t CC_MD5_BLOCK_BYTES = 64;
inline constexpr size_t CC_SHA1_DIGEST_LENGTH = 20;
inline constexpr size_t CC_SHA1_BLOCK_BYTES = 64;

namespace CommonDigestDetail {
struct ContextDeleter {
    void operator()(void* context) const;
};
using ContextPointer = std::unique_ptr<void, ContextDeleter>;
}  // namespace CommonDigestDetail

// An incremental digest: Init, any number of Update calls, then Final (which also resets the
// context, so Init is needed before reusing it). Copies continue independently from the same state.
struct CC_MD5_CTX {
    CC_MD5_CTX() = default;
    CC_MD5_CTX(const CC_MD5_CTX& other);
    CC_MD5_CTX& operator=(const CC_MD5_CTX& other);
    CC_MD5_CTX(CC_MD5_CTX&&) noexcept = default;
    CC_MD5_CTX& operator=(CC_MD5_CTX&&) noexcept = default;
    CommonDigestDetail::ContextPointer state;
};

struct CC_SHA1_CTX {
    CC_SHA1_CTX() = default;
    CC_SHA1_CTX(const CC_SHA1_CTX& other);
    CC_SHA1_CTX& operator=(const CC_SHA1_CTX& other);
    CC_SHA1_CTX(CC_SHA1_CTX&&) noexcept = default;
    CC_SHA1_CTX& operator=(CC_SHA1_CTX&&) noexcept = default;
    CommonDigestDetail::ContextPointer state;
};

// Each answers 1 on success and 0 on failure (an uninitialized context, a failing library call).
int CC_MD5_Init(CC_MD5_CTX* c);
int CC_MD5_Update(CC_MD5_CTX* c, const void* data, CC_LONG len);
int CC_MD5_Final(unsigned char* md, CC_MD5_CTX* c);

int CC_SHA1_Init(CC_SHA1_CTX* c);
int CC_SHA1_Update(CC_SHA1_CTX* c, const void* data, CC_LONG len);
int CC_SHA1_Final(unsigned char* md, CC_SHA1_CTX* c);

// One-shot digests: write the digest to md and answer md (nullptr when the library fails).
unsigned char* CC_MD5(const void* data, CC_LONG len, unsigned char* md);
unsigned char* CC_SHA1(const void* data, CC_LONG len, unsigned char* md);
