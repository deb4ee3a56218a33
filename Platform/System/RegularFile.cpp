#include "System/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <utility>

namespace {

std::mutex openFailureMutex;
// Set while a test's hook is in place, so that the opens of a program (the content host's workers
// open files all the time) never take the lock.
std::atomic<bool> openFailureHookSet{false};
std::function<int(const std::string&)>& openFailureHook() {
    static auto* hook = new std::function<int(const std::string&)>();
    return *hook;
}

// The errno a test wants this open to fail with, else 0.
int injectedOpenFailure(const std::string& path) {
    if (!openFailureHookSet.load(std::memory_order_acquire)) return 0;
    std::lock_guard lock(openFailureMutex);
    const auto& hook = openFailureHook();
    return hook ? hook(path) : 0;
}

RegularFile::Verdict failedRegularFileCall(int error) {
    const bool missing = error == ENOENT || error == ENOTDIR;
    return {missing ? RegularFile::Refusal::Missing : RegularFile::Refusal::Unreadable, error, 0};
}

RegularFile::Verdict verdictOfStat(const struct stat& info, uint64_t maximumSize) {
    if (!S_ISREG(info.st_mode)) return {RegularFile::Refusal::NotRegular, S_ISDIR(info.st_mode) ? EISDIR : EINVAL, 0};
    const auto size = static_cast<uint64_t>(info.st_size);
    if (size > maximumSize) return {RegularFile::Refusal::TooLarge, EFBIG, size};
    return {RegularFile::Refusal::None, 0, size};
}

}  // namespace

RegularFile::Verdict RegularFile::check(const std::string& path, uint64_t maximumSize) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return failedRegularFileCall(errno);
    return verdictOfStat(info, maximumSize);
}

RegularFile::Verdict RegularFile::checkReplaceable(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return {};  // nothing there to keep: the write says why it fails
    return verdictOfStat(info, UINT64_MAX);
}

RegularFile RegularFile::open(const std::string& path, uint64_t maximumSize) {
    RegularFile file;
    file.verdict_ = check(path, maximumSize);
    if (file.verdict_.refusal != Refusal::None) return file;
    if (const int injected = injectedOpenFailure(path)) {
        file.verdict_ = failedRegularFileCall(injected);
        return file;
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        file.verdict_ = failedRegularFileCall(errno);
        return file;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        file.verdict_ = {Refusal::Unreadable, errno, 0};
        ::close(fd);
        return file;
    }
    file.verdict_ = verdictOfStat(info, maximumSize);
    if (file.verdict_.refusal != Refusal::None) {
        ::close(fd);
        return file;
    }
    file.fd_ = fd;
    return file;
}

void RegularFile::setOpenFailureForTesting(std::function<int(const std::string& path)> hook) {
    std::lock_guard lock(openFailureMutex);
    openFailureHook() = std::move(hook);
    openFailureHookSet.store(static_cast<bool>(openFailureHook()), std::memory_order_release);
}

RegularFile::~RegularFile() {
    if (fd_ >= 0) ::close(fd_);
}

RegularFile::RegularFile(RegularFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), verdict_(std::exchange(other.verdict_, {})) {}

RegularFile& RegularFile::operator=(RegularFile&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        verdict_ = std::exchange(other.verdict_, {});
    }
    return *this;
}

ssize_t RegularFile::read(uint64_t offset, void* buffer, size_t length) const {
    if (fd_ < 0) {
        errno = EBADF;
        return -1;
    }
    for (;;) {
        const ssize_t n = ::pread(fd_, buffer, length, static_cast<off_t>(offset));
        if (n >= 0 || errno != EINTR) return n;
    }
}
