/*
 * Computes a time-limited token for a path and appends it as a query parameter.
 * PJComputeDownloadToken checks the inputs, works out the expiry and hashes twice with MD5: first
 * the expiry, path, extra and key, then the key and that first digest. PJAppendDownloadToken calls
 * it, then checks the parameter name and the output string before building the signed path.
 * Whoever verifies a token must feed the same bytes in the same order.
 */
#include "PJDownloadToken.h"

#include <array>
#include <cstdio>

#include "CommonCrypto/CommonDigest.h"
#include "Foundation/NSDate.h"

namespace {

void update(CC_MD5_CTX& context, std::string_view bytes) {
    CC_MD5_Update(&context, bytes.data(), static_cast<CC_LONG>(bytes.size()));
}

}  // namespace

int PJComputeDownloadToken(std::optional<std::string_view> path, uint32_t time, uint32_t window,
                           std::optional<std::string_view> key, std::optional<std::string_view> extra, uint32_t* expiry,
                           std::string* token) {
    if (!path) return kPJDownloadTokenPathMissing;
    if (path->empty()) return kPJDownloadTokenPathEmpty;
    if (!key) return kPJDownloadTokenKeyMissing;
    if (key->empty()) return kPJDownloadTokenKeyEmpty;

    if (time == 0) time = static_cast<uint32_t>(NSDate::date().timeIntervalSince1970());
    // Time 1000 with a window of 28800 expires at 29800, which is 0x7468 and is hashed as the
    // bytes 68 74 00 00.
    const uint32_t expires = time + window;  // wraps like the 32-bit value it is
    if (expiry) *expiry = expires;

    // The expiry is mixed in least significant byte first, whatever the machine's byte order.
    const std::array<char, 4> expiryBytes = {
        static_cast<char>(expires & 0xff), static_cast<char>((expires >> 8) & 0xff),
        static_cast<char>((expires >> 16) & 0xff), static_cast<char>((expires >> 24) & 0xff)};
    std::array<unsigned char, CC_MD5_DIGEST_LENGTH> inner{};
    CC_MD5_CTX context;
    CC_MD5_Init(&context);
    update(context, std::string_view(expiryBytes.data(), expiryBytes.size()));
    update(context, *path);
    // A missing extra and an empty one give the same token, as neither adds bytes.
    if (extra) update(context, *extra);
    update(context, *key);
    CC_MD5_Final(inner.data(), &context);

    std::array<unsigned char, CC_MD5_DIGEST_LENGTH> digest{};
    // The context is started afresh for the outer hash, which takes the raw 16 bytes of the inner
    // digest, not their hexadecimal text.
    CC_MD5_Init(&context);
    update(context, *key);
    CC_MD5_Update(&context, inner.data(), static_cast<CC_LONG>(inner.size()));
    CC_MD5_Final(digest.data(), &context);

    if (token) {
        static constexpr char kHex[] = "0123456789abcdef";
        // Any earlier text is discarded, so the result is exactly 32 digits, high half of each
        // byte first.
        token->clear();
        token->reserve(2 * digest.size());
        for (unsigned char byte : digest) {
            token->push_back(kHex[byte >> 4]);
            token->push_back(kHex[byte & 0x0f]);
        }
    }
    return kPJDownloadTokenOK;
}

int PJAppendDownloadToken(std::optional<std::string_view> path, uint32_t time, uint32_t window,
                          std::optional<std::string_view> key, std::optional<std::string_view> extra,
                          std::optional<std::string_view> name, uint32_t* expiry, std::string* signedPath) {
    uint32_t expires = 0;
    std::string token;
    const int result = PJComputeDownloadToken(path, time, window, key, extra, &expires, &token);
    // On these failures neither expiry nor signedPath has been touched, and past this point path
    // is known to hold a value.
    if (result < 0) return result;
    // Written before the name and output checks, so a call that ends in kPJDownloadTokenBadName
    // has still set the expiry.
    if (expiry) *expiry = expires;

    const std::string_view parameter = name.value_or(kPJDownloadTokenDefaultParameterName);
    // Both limits are allowed: the default name has 7 characters and the application's own has 12,
    // the longest accepted.
    if (parameter.size() < 5 || parameter.size() > 12) return kPJDownloadTokenBadName;
    if (!signedPath) return kPJDownloadTokenBadName;
    if (!signedPath->empty()) {
        std::fputs("*URL not nil!\n", stderr);
        return kPJDownloadTokenBadName;
    }

    std::string out;
    // The 16 spare characters cover the three separators and the at most 10 digits of a 32-bit
    // expiry.
    out.reserve(path->size() + parameter.size() + token.size() + 16);
    out.append(*path);
    // With the name downloadKey3 and expiry 29800, "/a" becomes "/a?downloadKey3=29800_" plus the
    // token, and "/a?x=1" becomes "/a?x=1&downloadKey3=29800_" plus its own token.
    out.push_back(path->find('?') != std::string_view::npos ? '&' : '?');
    out.append(parameter);
    out.push_back('=');
    out.append(std::to_string(expires));
    out.push_back('_');
    out.append(token);
    *signedPath = std::move(out);
    return result;
}
