#include "Bookshelf/QVXUniqueIdentifierGenerator.h"

#include <filesystem>

#include "Bookshelf/QVXEpubUtility.h"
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
    const auto opf = QVXEpubUtility::opfPathFromEpubPath(path);
    return opf ? md5FromPath(*opf) : std::nullopt;
}

std::optional<std::string> QVXUniqueIdentifierGenerator::uniqueIdFromCorvelPath(const std::string& path) {
    return uniqueIdFromEpubPath(path);
}
