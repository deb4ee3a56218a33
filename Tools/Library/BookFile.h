#pragma once

#include <cstdint>
#include <string>

// A book's file, opened for reading through its descriptor: a regular file (a link is followed) of
// at most a limit that fits its kind of book. The type and size are checked before the file is
// opened, so a device is never opened, a pipe never waited on and an oversized file never read; it is
// opened without blocking and checked again through the descriptor, so what is read is what was
// checked even when the name is given another file meanwhile.
class BookFile {
public:
    BookFile() = default;
    ~BookFile();
    BookFile(const BookFile&) = delete;
    BookFile& operator=(const BookFile&) = delete;

    // Opens `path` as `kind` ("a PDF book"); false with the reason ("not a regular file", "the file
    // is larger than 512 MB, the limit for an EPUB book", "cannot be read: ...").
    bool open(const std::string& path, uint64_t limit, const std::string& kind, std::string* reason);
    int descriptor() const { return fd_; }
    uint64_t size() const { return size_; }
    // At most `length` bytes from `offset` (fewer at the end of the file, none on an error).
    std::string read(uint64_t offset, size_t length) const;

private:
    int fd_ = -1;
    uint64_t size_ = 0;
};
