/*
 * Decides whether a path leads to a regular file within a size limit, and reads from it by offset.
 * check and checkReplaceable look at the path alone; open runs check, opens the file, then judges
 * it again through the descriptor. Failed calls and stat results are each turned into a Verdict by
 * one shared helper, and an object holds a descriptor only when both looks passed.
 */
#include "System/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "System/FileCalls.h"

namespace {

RegularFile::Verdict failedRegularFileCall(int error) {
    return {FileCalls::isAbsence(error) ? RegularFile::Refusal::Missing : RegularFile::Refusal::Unreadable, error, 0};
}

RegularFile::Verdict verdictOfStat(const struct stat& info, uint64_t maximumSize) {
    if (!S_ISREG(info.st_mode)) return {RegularFile::Refusal::NotRegular, S_ISDIR(info.st_mode) ? EISDIR : EINVAL, 0};
    const auto size = static_cast<uint64_t>(info.st_size);
    // The limit itself is allowed: with a maximum of 100, a file of 100 bytes passes and one of
    // 101 is refused.
    if (size > maximumSize) return {RegularFile::Refusal::TooLarge, EFBIG, size};
    return {RegularFile::Refusal::None, 0, size};
}

}  // namespace

RegularFile::Verdict RegularFile::check(const std::string& path, uint64_t maximumSize) {
    struct stat info {};
    if (FileCalls::stat(path, &info) != 0) return failedRegularFileCall(errno);
    return verdictOfStat(info, maximumSize);
}

RegularFile::Verdict RegularFile::checkReplaceable(const std::string& path) {
    struct stat info {};
    if (FileCalls::stat(path, &info) != 0) {
        // Saved at once, since a later call may change errno.
        const int error = errno;
        // Nothing there to keep: the write says why it fails, if it does.
        if (FileCalls::isAbsence(error)) return {};
        return {Refusal::Unreadable, error, 0};
    }
    Verdict verdict = verdictOfStat(info, UINT64_MAX);
    verdict.found = verdict.refusal == Refusal::None;
    // Drops the file type and keeps the permission, set-id and sticky bits: mode 0100644 gives
    // 0644. Filled in for a refused type too, so `found` is what tells whether a regular file is
    // there.
    verdict.permissions = info.st_mode & 07777;
    return verdict;
}

RegularFile RegularFile::open(const std::string& path, uint64_t maximumSize) {
    RegularFile file;
    file.verdict_ = check(path, maximumSize);
    if (file.verdict_.refusal != Refusal::None) return file;
    // The name may lead elsewhere since the check: O_NONBLOCK keeps a pipe without a writer from
    // holding up the open, and O_NOCTTY keeps a terminal from becoming the controlling one.
    const int fd = FileCalls::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        file.verdict_ = failedRegularFileCall(errno);
        return file;
    }
    struct stat info {};
    if (FileCalls::fstat(fd, path, &info) != 0) {
        // errno is read before close, which may overwrite it.
        file.verdict_ = {Refusal::Unreadable, errno, 0};
        ::close(fd);
        return file;
    }
    file.verdict_ = verdictOfStat(info, maximumSize);
    if (file.verdict_.refusal != Refusal::None) {
        ::close(fd);
        return file;
    }
    // Handed over only after the last check, so a refused object keeps -1 and its destructor
    // closes nothing.
    file.fd_ = fd;
    file.path_ = path;
    return file;
}

RegularFile::~RegularFile() {
    if (fd_ >= 0) ::close(fd_);
}

// The source is left with -1, so the descriptor is closed once. Its verdict returns to
// Refusal::None, so isOpen, not refusal, tells that it holds no file.
RegularFile::RegularFile(RegularFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), verdict_(std::exchange(other.verdict_, {})), path_(std::move(other.path_)) {}

RegularFile& RegularFile::operator=(RegularFile&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        verdict_ = std::exchange(other.verdict_, {});
        path_ = std::move(other.path_);
    }
    return *this;
}

// May return fewer bytes than asked for before the end of the file, so a caller that needs them
// all goes on from offset plus the count.
ssize_t RegularFile::read(uint64_t offset, void* buffer, size_t length) const {
    if (fd_ < 0) {
        errno = EBADF;
        return -1;
    }
    for (;;) {
        const ssize_t n = FileCalls::pread(fd_, path_, buffer, length, static_cast<off_t>(offset));
        if (n >= 0 || errno != EINTR) return n;
    }
}
