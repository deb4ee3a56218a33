#include "Library/BookFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

bool refuseBookFile(std::string* reason, std::string text) {
    if (reason) *reason = std::move(text);
    return false;
}

// Why a file of this status is no book file of at most `limit` bytes; empty when it may be one.
std::string bookFileProblem(const struct stat& info, uint64_t limit, const std::string& kind) {
    if (!S_ISREG(info.st_mode)) return "not a regular file";
    if (static_cast<uint64_t>(info.st_size) > limit)
        return "the file is larger than " + std::to_string(limit >> 20) + " MB, the limit for " + kind;
    return {};
}

}  // namespace

BookFile::~BookFile() {
    if (fd_ >= 0) ::close(fd_);
}

bool BookFile::open(const std::string& path, uint64_t limit, const std::string& kind, std::string* reason) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    size_ = 0;
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return refuseBookFile(reason, std::string("cannot be read: ") + std::strerror(errno));
    if (auto why = bookFileProblem(info, limit, kind); !why.empty()) return refuseBookFile(reason, why);
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return refuseBookFile(reason, std::string("cannot be read: ") + std::strerror(errno));
    if (::fstat(fd, &info) != 0) {
        const int e = errno;
        ::close(fd);
        return refuseBookFile(reason, std::string("cannot be read: ") + std::strerror(e));
    }
    if (auto why = bookFileProblem(info, limit, kind); !why.empty()) {
        ::close(fd);
        return refuseBookFile(reason, why);
    }
    fd_ = fd;
    size_ = static_cast<uint64_t>(info.st_size);
    return true;
}

std::string BookFile::read(uint64_t offset, size_t length) const {
    std::string bytes(length, '\0');
    size_t done = 0;
    while (fd_ >= 0 && done < length) {
        const ssize_t n = ::pread(fd_, bytes.data() + done, length - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    bytes.resize(done);
    return bytes;
}
