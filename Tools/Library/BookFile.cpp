/*
 * Opens a book's file, putting a refusal into words, and reads ranges of it at explicit offsets,
 * so one read leaves no position behind for the next.
 */
#include "Library/BookFile.h"

#include <cerrno>
#include <cstring>

#include "System/ByteSize.h"

bool BookFile::open(const std::string& path, uint64_t limit, const std::string& kind, std::string* reason) {
    file_ = RegularFile::open(path, limit);
    if (file_.isOpen()) return true;
    if (!reason) return false;
    switch (file_.refusal()) {
    case RegularFile::Refusal::NotRegular: *reason = "not a regular file"; break;
    case RegularFile::Refusal::TooLarge:
        *reason = "the file is larger than " + ByteSize::describe(limit) + ", the limit for " + kind;
        break;
    case RegularFile::Refusal::None:
    case RegularFile::Refusal::Missing:
    case RegularFile::Refusal::Unreadable: *reason = std::string("cannot be read: ") + std::strerror(file_.error()); break;
    }
    return false;
}

// One system read may return less than asked, so this loops until `length` or the end: asking for
// 100 bytes with 60 left gives 60.
std::optional<std::string> BookFile::read(uint64_t offset, size_t length) const {
    std::string bytes(length, '\0');
    size_t done = 0;
    while (done < length) {
        const ssize_t n = file_.read(offset + done, bytes.data() + done, length - done);
        if (n < 0 && errno == EINTR) continue;
        // Bytes already read are dropped, so a failure can't pass for a short file.
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    bytes.resize(done);
    return bytes;
}
