#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "System/RegularFile.h"

// A book's file, opened for reading through its descriptor as a RegularFile: a regular file (a link is
// followed) of at most a limit that fits its kind of book, its refusal said in the library's words.
class BookFile {
public:
    BookFile() = default;
    BookFile(const BookFile&) = delete;
    BookFile& operator=(const BookFile&) = delete;

    // Opens `path` as `kind` ("a PDF book"); false with the reason ("not a regular file", "the file
    // is larger than 512 MB, the limit for an EPUB book", "cannot be read: ...").
    bool open(const std::string& path, uint64_t limit, const std::string& kind, std::string* reason);
    // After a failed open: whether it failed for a passing reason (a failed look or open other than
    // "no such file"), which says nothing of the book.
    bool failedForNow() const { return !file_.isOpen() && (file_.refusal() == RegularFile::Refusal::Unreadable || file_.refusal() == RegularFile::Refusal::None); }
    int descriptor() const { return file_.descriptor(); }
    uint64_t size() const { return file_.size(); }
    // At most `length` bytes from `offset` (fewer at the end of the file); nullopt (errno set) when a
    // read failed.
    std::optional<std::string> read(uint64_t offset, size_t length) const;
    // One read of at most `length` bytes from `offset` into `buffer`: how many were read (0 at the end
    // of the file), or -1 with errno set.
    ssize_t readAt(uint64_t offset, void* buffer, size_t length) const { return file_.read(offset, buffer, length); }

private:
    RegularFile file_;
};
