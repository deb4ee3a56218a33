#pragma once

#include <optional>
#include <string>

// One stable identifier per book file: a PDF by the MD5 of its bytes, an expanded EPUB (or a book of
// our authoring format, laid out the same way) by the identifier its package declares when our tool
// made it, otherwise by the MD5 of its package document (read capped, as a regular file inside the book). Upper-case hexadecimal digests; nullopt for
// an empty path or an unreadable file.
class QVXUniqueIdentifierGenerator {
public:
    static std::optional<std::string> md5FromPath(const std::string& path);
    static std::optional<std::string> uniqueIdFromPdfPath(const std::string& path);
    static std::optional<std::string> uniqueIdFromEpubPath(const std::string& path);
    static std::optional<std::string> uniqueIdFromCorvelPath(const std::string& path);
};
