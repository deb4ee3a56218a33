/*
 * Puts each file-system call behind a question to an optional test hook: when the hook names a
 * failure the wrapper sets errno and answers as a failed call, otherwise it makes the real one.
 * Most wrappers are that check plus one system call. The larger ones (writeAll, keepAside,
 * moveAside, the linking rename, exists) are built on the small ones, so the hook is asked again
 * at their inner steps. The hook is process-wide state shared by all threads, and callers read
 * errno right after a failure, so clean-up on a failing path saves and restores it.
 */
#include "System/FileCalls.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace {

std::mutex hookMutex;
std::atomic<bool> hookSet{false};
FileCalls::FailureHook& failureHook() {
    // Allocated once and never freed, so a thread still making file calls while the process exits
    // finds a live object.
    static auto* hook = new FileCalls::FailureHook();
    return *hook;
}

// True (errno set) when the hook fails the call.
bool failed(FileCall call, const std::string& path) {
    const int error = FileCalls::injectedFailure(call, path);
    if (error == 0) return false;
    // kShortRead is -1, which is no errno, so a call that cannot come back short reports EIO
    // instead.
    errno = error == FileCalls::kShortRead ? EIO : error;
    return true;
}

// The hook's answer for a read: -1 (errno set) when it fails the read, 0 when it cuts it short, else
// nullopt (the read is made).
std::optional<ssize_t> injectedRead(const std::string& path) {
    const int error = FileCalls::injectedFailure(FileCall::Read, path);
    if (error == 0) return std::nullopt;
    if (error == FileCalls::kShortRead) return 0;
    errno = error;
    return -1;
}

}  // namespace

void FileCalls::setFailureHookForTesting(FailureHook hook) {
    std::lock_guard lock(hookMutex);
    failureHook() = std::move(hook);
    hookSet.store(static_cast<bool>(failureHook()), std::memory_order_release);
}

int FileCalls::injectedFailure(FileCall call, const std::string& path) {
    if (!hookSet.load(std::memory_order_acquire)) return 0;
    // The hook runs with this lock held. Calls from several threads therefore reach it one at a
    // time, and a hook must not call these wrappers or replace itself, since the mutex is not
    // recursive.
    std::lock_guard lock(hookMutex);
    const auto& hook = failureHook();
    // Tested again under the lock, because the hook may have been removed after the flag was read.
    return hook ? hook(call, path) : 0;
}

int FileCalls::open(const std::string& path, int flags, mode_t mode) {
    if (failed(FileCall::Open, path)) return -1;
    return ::open(path.c_str(), flags | O_CLOEXEC, mode);
}

int FileCalls::createExclusively(const std::string& path, int flags, mode_t mode) {
    return open(path, flags | O_CREAT | O_EXCL, mode);
}

int FileCalls::stat(const std::string& path, struct stat* info) {
    if (failed(FileCall::Stat, path)) return -1;
    return ::stat(path.c_str(), info);
}

int FileCalls::lstat(const std::string& path, struct stat* info) {
    if (failed(FileCall::Stat, path)) return -1;
    return ::lstat(path.c_str(), info);
}

int FileCalls::fstat(int fd, const std::string& path, struct stat* info) {
    if (failed(FileCall::Stat, path)) return -1;
    return ::fstat(fd, info);
}

ssize_t FileCalls::read(int fd, const std::string& path, void* buffer, size_t length) {
    if (const auto injected = injectedRead(path)) return *injected;
    return ::read(fd, buffer, length);
}

ssize_t FileCalls::pread(int fd, const std::string& path, void* buffer, size_t length, off_t offset) {
    if (const auto injected = injectedRead(path)) return *injected;
    return ::pread(fd, buffer, length, offset);
}

ssize_t FileCalls::write(int fd, const std::string& path, const void* bytes, size_t length) {
    if (failed(FileCall::Write, path)) return -1;
    return ::write(fd, bytes, length);
}

bool FileCalls::writeAll(int fd, const std::string& path, std::string_view bytes) {
    // Each round asks the hook again, so a test can fail the write midway. With 10 bytes and a
    // first write of 4, the next round offers the remaining 6. Bytes written before a failure stay
    // in the file, and empty input succeeds without any call.
    while (!bytes.empty()) {
        const ssize_t n = write(fd, path, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) {
            // No progress and no error: a full disk that does not say so.
            errno = ENOSPC;
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

int FileCalls::ftruncate(int fd, const std::string& path, off_t length) {
    if (failed(FileCall::Write, path)) return -1;
    return ::ftruncate(fd, length);
}

int FileCalls::rename(const std::string& from, const std::string& to) {
    if (failed(FileCall::Rename, to)) return -1;
    return std::rename(from.c_str(), to.c_str());
}

int FileCalls::renameExclusively(const std::string& from, const std::string& to) {
    if (failed(FileCall::Rename, to)) return -1;
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL) return -1;
    return renameExclusivelyByLinking(from, to);
}

int FileCalls::renameExclusivelyByLinking(const std::string& from, const std::string& to) {
    // link refuses a name that is already taken (EEXIST), which keeps this way from replacing
    // anything.
    if (::link(from.c_str(), to.c_str()) != 0) return -1;
    // A first name already gone leaves the file under the second alone: it is moved.
    if (unlink(from) == 0 || isAbsence(errno)) return 0;
    // Saved because the roll-back below may change errno. That roll-back calls the system
    // directly, so the hook cannot fail it.
    const int failure = errno;
    ::unlink(to.c_str());
    errno = failure;
    return -1;
}

std::optional<std::string> FileCalls::keepAside(const std::string& name, const std::function<int(const std::string& name)>& put) {
    std::string candidate = name;
    // For the name "a" the tries are "a", "a-1", "a-2" and so on. The last is "a-10000", tried
    // when n is 10001, the first n above kAsideNames.
    for (int n = 1;; ++n) {
        const int failure = put(candidate);
        if (failure == 0) return candidate;
        // Bounded, for a file system that answers EEXIST for every name: what was to go aside stays.
        if (failure != EEXIST || n > kAsideNames) {
            errno = failure;
            return std::nullopt;
        }
        candidate = name + "-" + std::to_string(n);
    }
}

std::optional<std::string> FileCalls::moveAside(const std::string& path, const std::string& name) {
    // keepAside expects the errno itself, not -1, so that it can tell EEXIST from a failure that
    // ends the search.
    return keepAside(name, [&](const std::string& candidate) { return renameExclusively(path, candidate) == 0 ? 0 : errno; });
}

int FileCalls::fsync(int fd, const std::string& path, bool dataOnly) {
    if (failed(FileCall::Fsync, path)) return -1;
    return dataOnly ? ::fdatasync(fd) : ::fsync(fd);
}

int FileCalls::unlink(const std::string& path) {
    if (failed(FileCall::Unlink, path)) return -1;
    return ::unlink(path.c_str());
}

std::optional<std::vector<std::string>> FileCalls::list(const std::string& folder) {
    if (failed(FileCall::List, folder)) return std::nullopt;
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    // On success the stream owns the descriptor and closedir closes it; on failure it is still
    // ours to close.
    DIR* directory = ::fdopendir(fd);
    if (!directory) {
        const int failure = errno;
        ::close(fd);
        errno = failure;
        return std::nullopt;
    }
    std::vector<std::string> names;
    int failure = failed(FileCall::List, folder) ? errno : 0;
    while (failure == 0) {
        // readdir answers null both at the end and on an error, and leaves errno alone at the end,
        // so only a cleared errno tells the two apart.
        errno = 0;
        const dirent* entry = ::readdir(directory);
        if (!entry) {
            failure = errno;  // 0 at the end of the folder
            break;
        }
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    ::closedir(directory);
    if (failure != 0) {
        // Set again because closedir may have changed errno.
        errno = failure;
        return std::nullopt;
    }
    std::sort(names.begin(), names.end());
    return names;
}

int FileCalls::makeFolder(const std::string& path, mode_t mode) {
    if (failed(FileCall::MakeFolder, path)) return -1;
    return ::mkdir(path.c_str(), mode);
}

int FileCalls::lock(int fd, const std::string& path, int operation) {
    if ((operation & LOCK_UN) == 0 && failed(FileCall::Lock, path)) return -1;
    return ::flock(fd, operation);
}

int FileCalls::chmod(const std::string& path, mode_t mode) {
    if (failed(FileCall::Chmod, path)) return -1;
    return ::chmod(path.c_str(), mode);
}

int FileCalls::fchmod(int fd, const std::string& path, mode_t mode) {
    if (failed(FileCall::Chmod, path)) return -1;
    return ::fchmod(fd, mode);
}

bool FileCalls::isAbsence(int error) { return error == ENOENT; }

std::optional<bool> FileCalls::exists(const std::string& path) {
    struct stat info;
    if (stat(path, &info) == 0) return true;
    // A link whose target is missing also counts as absent here, although its name is taken and
    // createExclusively would answer EEXIST.
    if (isAbsence(errno)) return false;
    return std::nullopt;
}
