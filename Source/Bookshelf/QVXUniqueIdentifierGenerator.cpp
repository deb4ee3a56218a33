#include "Bookshelf/QVXUniqueIdentifierGenerator.h"

#include <filesystem>

#include "Bookshelf/QVXEpubUtility.h"
#include "CommonCrypto/CommonDigest.h"
#include "Foundation/NSError.h"
#include "Utilities/QVLogger.h"
#include "Utilities/QVXStreamingHash.h"

std::optional<std::string> QVXUniqueIdentifierGenerator::md5FromPath(const std::string& path) {
    if (path.empty()) return std::nullopt;
    NSError error;
    std::error_code ec;
    const std::string absolute = std::filesystem::absolute(path, ec).string();
    auto digest = QVXStreamingHashStringWithFilePathSync(ec ? path : absolute, QVXStreamingHashTypeMD5, &error);
    if (!digest) QV_LOG("Error hashing file: %@ -- %@", path, error.localizedDescription());
    return digest;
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
    CC_MD5(package->data(), static_cast<CC_LONG>(package->size()), digest);
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char b : digest) {
        out.push_back(hex[b >> 4]);
        out.push_back(hex[b & 15]);
    }
    return out;
}

std::optional<std::string> QVXUniqueIdentifierGenerator::uniqueIdFromCorvelPath(const std::string& path) {
    return uniqueIdFromEpubPath(path);
}
