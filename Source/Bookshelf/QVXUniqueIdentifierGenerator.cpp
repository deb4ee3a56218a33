/*
 * Derives a book's identifier from its content. A PDF is hashed whole, while an expanded book
 * first offers the identifier its package declares and falls back to the MD5 of the package
 * document's bytes. A file that is already open can be hashed piece by piece under a length limit.
 * Failures come back as nullopt, and nothing is kept between calls.
 */
#include "Bookshelf/QVXUniqueIdentifierGenerator.h"

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <memory>

#include "Bookshelf/QVXEpubUtility.h"
#include "CommonCrypto/CommonDigest.h"
#include "Foundation/NSError.h"
#include "Utilities/QVLogger.h"
#include "Utilities/QVXStreamingHash.h"

std::optional<std::string> QVXUniqueIdentifierGenerator::md5FromPath(const std::string& path) {
    if (path.empty()) return std::nullopt;
    NSError error;
    std::error_code ec;
    // This overload reports failure through ec, in which case the path is hashed as it was given.
    const std::string absolute = std::filesystem::absolute(path, ec).string();
    auto digest = QVXStreamingHashStringWithFilePathSync(ec ? path : absolute, QVXStreamingHashTypeMD5, &error);
    if (!digest) QV_LOG("Error hashing file: %@ -- %@", path, error.localizedDescription());
    return digest;
}

namespace {

// High nibble first: the byte 0x3A becomes "3A", so an MD5 digest gives 32 characters.
std::string upperHexDigits(const unsigned char* bytes, size_t length) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < length; ++i) {
        out.push_back(hex[bytes[i] >> 4]);
        out.push_back(hex[bytes[i] & 15]);
    }
    return out;
}

}  // namespace

std::optional<std::string> QVXUniqueIdentifierGenerator::md5FromFileDescriptor(int fd, uint64_t maximumLength) {
    if (fd < 0) return std::nullopt;
    constexpr size_t kPiece = 64 * 1024;
    const auto buffer = std::make_unique<unsigned char[]>(kPiece);
    CC_MD5_CTX context;
    CC_MD5_Init(&context);
    uint64_t offset = 0;
    for (;;) {
        // pread takes its own offset and leaves the descriptor's position unmoved for whoever else
        // uses it.
        const ssize_t n = ::pread(fd, buffer.get(), kPiece, static_cast<off_t>(offset));
        // A signal cut the read short before any data came; offset is unchanged, so the same piece
        // is read again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        offset += static_cast<uint64_t>(n);
        // Checked before the piece is hashed. With a limit of 100, a 100-byte file passes and a
        // 101-byte one is refused.
        if (offset > maximumLength) return std::nullopt;
        CC_MD5_Update(&context, buffer.get(), static_cast<CC_LONG>(n));
    }
    unsigned char digest[CC_MD5_DIGEST_LENGTH];
    CC_MD5_Final(digest, &context);
    return upperHexDigits(digest, sizeof digest);
}

std::optional<std::string> QVXUniqueIdentifierGenerator::uniqueIdFromPdfPath(const std::string& path) {
    return md5FromPath(path);
}

std::optional<std::string> QVXUniqueIdentifierGenerator::uniqueIdFromEpubPath(const std::string& path) {
    if (path.empty()) return std::nullopt;
    if (auto declared = QVXEpubUtility::uniqueIdentifierFromPath(path)) return declared;
    // The digest of the package as read (a regular file inside the book, capped): hashing whatever
    // the package path names would read a link to a device such as /dev/zero forever.
    const auto package = QVXEpubUtility::packageDocument(path);
    if (!package) return std::nullopt;
    unsigned char digest[CC_MD5_DIGEST_LENGTH];
    // The size fits CC_LONG because packageDocument caps what it returns.
    CC_MD5(package->data(), static_cast<CC_LONG>(package->size()), digest);
    return upperHexDigits(digest, sizeof digest);
}

std::optional<std::string> QVXUniqueIdentifierGenerator::uniqueIdFromCorvelPath(const std::string& path) {
    return uniqueIdFromEpubPath(path);
}
