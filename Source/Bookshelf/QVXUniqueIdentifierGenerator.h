#pragma once

#include <cstdint>
#include <optional>
#include <string>

// One stable identifier per book file: a PDF by the MD5 of its bytes, an expanded EPUB (or a book of
// our authoring format, laid out the same way) by the identifier its package declares when our tool
// made it, otherwise by the MD5 of its package document (read capped, as a regular file inside the book). Upper-case hexadecimal digests; nullopt for
// an empty path or an unreadable file.
class QVXUniqueIdentifierGenerator {
public:
    static std::optional<std::string> md5FromPath(const std::string& path);
    // The same digest of a file already open (read from its start, whatever the descriptor's offset),
    // at most `maximumLength` bytes: nullopt for a file that turns out longer (one still growing) or
    // cannot be read.
    static std::optional<std::string> md5FromFileDescriptor(int fd, uint64_t maximumLength);
    static std::optional<std::string> uniqueIdFromPdfPath(const std::string& path);
    static std::optional<std::string> uniqueIdFromEpubPath(const std::string& path);
    static std::optional<std::string> uniqueIdFromCorvelPath(const std::string& path);
};
