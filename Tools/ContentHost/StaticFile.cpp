#include "ContentHost/StaticFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

std::string describeSize(uint64_t size) {
    constexpr uint64_t kMB = uint64_t{1} << 20;
    if (size >= kMB && size % kMB == 0) return std::to_string(size / kMB) + " MB";
    return std::to_string(size) + " bytes";
}

StaticFile::Opened refused(StaticFile::Refusal refusal, std::string reason) {
    return {nullptr, refusal, std::move(reason)};
}

}  // namespace

StaticFile::Opened StaticFile::open(const std::string& path, uint64_t maximumSize) {
    // Looked at before opening: opening a pipe waits for a writer, and opening a device may do
    // something of its own.
    struct stat before {};
    if (::stat(path.c_str(), &before) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return refused(Refusal::Missing, "not found");
        return refused(Refusal::Unreadable, "the file cannot be read");
    }
    if (!S_ISREG(before.st_mode)) return refused(Refusal::NotRegular, "not a regular file");
    const std::string tooLarge = "the file is larger than " + describeSize(maximumSize) + ", the most this host serves";
    if (static_cast<uint64_t>(before.st_size) > maximumSize) return refused(Refusal::TooLarge, tooLarge);
    // Not blocking, and checked again once open: the name may have been given to something else
    // between the two looks.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        if (errno == ENOENT) return refused(Refusal::Missing, "not found");
        return refused(Refusal::Unreadable, "the file cannot be read");
    }
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
        ::close(fd);
        return refused(Refusal::NotRegular, "not a regular file");
    }
    if (static_cast<uint64_t>(opened.st_size) > maximumSize) {
        ::close(fd);
        return refused(Refusal::TooLarge, tooLarge);
    }
    return {std::shared_ptr<StaticFile>(new StaticFile(fd, static_cast<uint64_t>(opened.st_size))), Refusal::None, {}};
}

StaticFile::~StaticFile() {
    ::close(fd_);
}

ssize_t StaticFile::read(uint64_t offset, char* buffer, size_t length) const {
    for (;;) {
        const ssize_t n = ::pread(fd_, buffer, length, static_cast<off_t>(offset));
        if (n >= 0 || errno != EINTR) return n;
    }
}
