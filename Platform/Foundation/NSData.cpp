#include "Foundation/NSData.h"

#include "Foundation/DeferredFileSync.h"
#include "Foundation/NSFileManager.h"
#include "System/ByteSize.h"
#include "System/FileCalls.h"
#include "System/ProcessLiveness.h"
#include "System/RegularFile.h"
#include "System/SystemLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <limits>
#include <mutex>
#include <random>
#include <set>
#include <string_view>

namespace {

constexpr int64_t kFileReadNoSuchFileError = 260;
constexpr int64_t kFileReadUnknownError = 256;
constexpr int64_t kFileWriteUnknownError = 512;

// The codes stay the generic read and write ones callers test for; the description says what went
// wrong (a full disk, a missing folder, no permission) and ends with the system's own words for it.
void reportFileError(NSError* error, int64_t code, const std::string& path, int errnoValue) {
    if (!error) return;
    const bool reading = code != kFileWriteUnknownError;
    *error = NSFileManager::fileError(errnoValue, path, reading);
    error->code = code;
    std::string description = error->localizedDescription();
    const std::string cause = std::strerror(errnoValue);
    if (description.find(cause) == std::string::npos) {
        description += " (" + cause + ")";
        error->userInfo.set(NSError::NSLocalizedDescriptionKey, description);
    }
}

// Reads the open file to its end, at most `limit` bytes: 0 when done, EFBIG when there is more,
// else the errno of the failed read.
int readToEnd(const RegularFile& file, uint64_t limit, Value::Data& bytes) {
    uint8_t buffer[65536];
    for (;;) {
        const ssize_t n = file.read(bytes.size(), buffer, sizeof buffer);
        if (n == 0) return 0;
        if (n < 0) return errno;
        if (static_cast<uint64_t>(n) > limit - bytes.size()) return EFBIG;
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
}

constexpr char kRefusalKey[] = "NSDataRefusedFile";

// The last component of the path, trailing slashes ignored: the name a description shows.
std::string displayNameOf(const std::string& path) {
    std::string name = path;
    while (name.size() > 1 && name.back() == '/') name.pop_back();
    if (const auto slash = name.rfind('/'); slash != std::string::npos && name.size() > 1) name.erase(0, slash + 1);
    return name;
}

// A file refused for what it is rather than for a failed system call: the read or write error, with a
// description that names the file and says why, marked as a refusal.
void reportRefusal(NSError* error, const std::string& path, int errnoValue, const std::string& why, bool reading = true) {
    if (!error) return;
    *error = NSFileManager::fileError(errnoValue, path, reading);
    error->code = reading ? kFileReadUnknownError : kFileWriteUnknownError;
    error->userInfo.set(NSError::NSLocalizedDescriptionKey, "The file \u201c" + displayNameOf(path) + "\u201d couldn\u2019t be " +
                                                                (reading ? "opened" : "saved") + " because " + why + ".");
    error->userInfo.set(kRefusalKey, true);
}

constexpr char kNotRegular[] = "it isn\u2019t a regular file";

// The error of a file the regular-file reader refused: 260 for a missing file, 256 with the system's
// words for one that could not be looked at or opened, and a refusal for what the file is.
void reportRegularFileRefusal(NSError* error, const std::string& path, uint64_t maximumLength, RegularFile::Refusal refusal,
                              int errnoValue) {
    switch (refusal) {
    case RegularFile::Refusal::NotRegular: reportRefusal(error, path, errnoValue, kNotRegular); break;
    case RegularFile::Refusal::TooLarge:
        reportRefusal(error, path, EFBIG, "it is larger than " + ByteSize::describe(maximumLength));
        break;
    case RegularFile::Refusal::None:
    case RegularFile::Refusal::Missing:
    case RegularFile::Refusal::Unreadable:
        reportFileError(error, errnoValue == ENOENT ? kFileReadNoSuchFileError : kFileReadUnknownError, path, errnoValue);
        break;
    }
}

// A write goes only to a regular file or a new path: what else is at the path (or at the end of a link
// there), a device, a pipe, a socket or a folder, is left alone and the write refused. So is a path
// whose stat failed for a passing reason (an I/O error): nothing is known of what is there.
std::optional<RegularFile::Verdict> writableTarget(const std::string& path, NSError* error) {
    const auto verdict = RegularFile::checkReplaceable(path);
    if (verdict.refusal == RegularFile::Refusal::None) return verdict;
    if (verdict.refusal == RegularFile::Refusal::Unreadable)
        reportFileError(error, kFileWriteUnknownError, path, verdict.error);
    else
        reportRefusal(error, path, verdict.error, kNotRegular, false);
    return std::nullopt;
}

std::string folderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// A name beside the target that no other writer (thread or process) picks at the same time.
std::string temporaryNameFor(const std::string& path) {
    static std::atomic<uint64_t> counter{0};
    thread_local std::mt19937_64 random{std::random_device{}()};
    const std::string folder = folderOf(path);
    const auto slash = path.rfind('/');
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    return folder + "/." + base + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-" +
           std::to_string(random() % 1000000);
}

// The temporaries of failed writes whose removal failed too, and the paths whose temporaries left by
// processes that ended were looked for: a temporary never stays beside its file for good.
struct LeftTemporaries {
    std::mutex mutex;
    std::set<std::string> left;
    std::set<std::string> lookedOver;
};
LeftTemporaries& leftTemporaries() {
    static auto* left = new LeftTemporaries();  // never destroyed: writes may run while the process exits
    return *left;
}

// The process that named a temporary (".<name>.tmp<PID>-<count>-<random>", temporaryNameFor), else 0.
pid_t temporaryOwner(const std::string& name) {
    const size_t at = name.rfind(".tmp");
    if (!name.starts_with(".") || at == std::string::npos || at == 0) return 0;
    const std::string rest = name.substr(at + 4);
    const size_t dash = rest.find('-'), second = dash == std::string::npos ? dash : rest.find('-', dash + 1);
    const auto digits = [](std::string_view text) { return !text.empty() && text.size() <= 20 && text.find_first_not_of("0123456789") == std::string_view::npos; };
    if (second == std::string::npos || dash > 9 || !digits(std::string_view(rest).substr(0, dash)) ||
        !digits(std::string_view(rest).substr(dash + 1, second - dash - 1)) || !digits(std::string_view(rest).substr(second + 1)))
        return 0;
    return static_cast<pid_t>(std::stol(rest.substr(0, dash)));
}

// Before a write of `path`: removes the temporaries this process could not remove, and, at its first
// write of the path, those of the path left by processes that have ended (killed, or whose clean-up
// failed). A temporary of a process still at work is its own. Only the path's own: the folder may be
// a person's, where a file of another name that merely looks like a temporary is theirs.
void removeLeftTemporaries(const std::string& path) {
    auto& state = leftTemporaries();
    std::lock_guard lock(state.mutex);
    std::erase_if(state.left, [](const std::string& temporary) { return FileCalls::unlink(temporary) == 0 || FileCalls::isAbsence(errno); });
    if (!state.lookedOver.insert(path).second) return;
    const auto slash = path.rfind('/');
    const std::string prefix = "." + (slash == std::string::npos ? path : path.substr(slash + 1)) + ".tmp";
    ProcessLiveness::removeAbandoned(folderOf(path), std::filesystem::file_type::regular, ProcessLiveness::Program::AnyProgram,
                                     [&prefix](const std::string& name) { return name.starts_with(prefix) ? temporaryOwner(name) : 0; });
}

// Removes a temporary after a failed write; one whose removal fails goes at the next write.
void removeTemporary(const std::string& temporary) {
    if (FileCalls::unlink(temporary) == 0 || FileCalls::isAbsence(errno)) return;
    auto& state = leftTemporaries();
    std::lock_guard lock(state.mutex);
    state.left.insert(temporary);
}

// 0 when written, kNotRegularTarget when what was opened is no regular file (one was put in place since
// the check; it is left alone), else the errno of the failure.
constexpr int kNotRegularTarget = -1;
int writeDirectly(std::string_view bytes, const std::string& path) {
    // Not blocking: a pipe would otherwise wait for a reader.
    const int fd = FileCalls::open(path, O_WRONLY | O_CREAT | O_NONBLOCK, 0666);
    if (fd < 0) return errno;
    struct stat info {};
    if (FileCalls::fstat(fd, path, &info) != 0) {
        const int failure = errno;
        ::close(fd);
        return failure;
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        return kNotRegularTarget;
    }
    bool ok = FileCalls::ftruncate(fd, path, 0) == 0 && FileCalls::writeAll(fd, path, bytes);
    int savedErrno = ok ? 0 : errno;
    if (::close(fd) != 0 && ok) savedErrno = errno;
    return savedErrno;
}

// How a file is written through a temporary file renamed over the path.
struct AtomicWrite {
    // The data is on disk before the rename (a failed flush answers false and replaces nothing), and the
    // rename is flushed before it answers; see writeAtomically for a flush of the folder that fails.
    // Otherwise the file is handed to the deferred sync, which makes it durable with others a little later.
    bool durable = true;
    // Else only a path where nothing is is written (EEXIST otherwise), and nothing there is replaced.
    bool replacing = true;
    // Readable and writable by the user alone (mode 0600) from the moment it is made. Otherwise a
    // replaced file keeps its permissions.
    bool privately = false;
};

// `target` is what checkReplaceable found at the path.
bool writeAtomically(std::string_view bytes, const std::string& path, const RegularFile::Verdict& target, AtomicWrite how) {
    removeLeftTemporaries(path);
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        temporary = temporaryNameFor(path);
        // 0666 so the kernel applies the umask, as it would for a file created in place.
        fd = FileCalls::createExclusively(temporary, O_WRONLY, how.privately ? 0600 : 0666);
        if (fd < 0 && errno != EEXIST) return false;
    }
    if (fd < 0) return false;
    // The file it replaces keeps its permissions (a private one stays private), or nothing is written.
    bool ok = (!target.found || how.privately || FileCalls::fchmod(fd, temporary, target.permissions) == 0) && FileCalls::writeAll(fd, temporary, bytes) && (!how.durable || FileCalls::fsync(fd, temporary) == 0);
    int savedErrno = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        savedErrno = errno;
    }
    if (ok && (how.replacing ? FileCalls::rename(temporary, path) : FileCalls::renameExclusively(temporary, path)) != 0) {
        ok = false;
        savedErrno = errno;
    }
    if (!ok) {
        removeTemporary(temporary);
        errno = savedErrno;
        return false;
    }
    if (!how.durable) {
        DeferredFileSync::shared().add(path);
        return true;
    }
    // Make the rename itself durable. The new contents are in place whatever happens now: every reader
    // sees them, so the write is done, and answering false would tell the caller its change was not made
    // when it was. A folder that cannot be opened or flushed (no descriptor left, an I/O error) is logged
    // and flushed again with the deferred batch.
    const std::string folderPath = folderOf(path);
    const int folder = FileCalls::open(folderPath, O_RDONLY | O_DIRECTORY);
    ok = folder >= 0 && FileCalls::fsync(folder, folderPath) == 0;
    savedErrno = errno;
    if (folder >= 0) ::close(folder);
    if (!ok) {
        SystemLog::log(SystemLog::Priority::Warning, "The folder of " + path + " could not be flushed after the file was replaced (" +
                                                         std::strerror(savedErrno) + "); it is flushed again shortly.");
        DeferredFileSync::shared().add(path);
    }
    return true;
}

// Writes `bytes` in place of the file at `path` (the writable `target`) as `how` says; a failure is
// reported in `error`.
bool replaceAtomically(std::string_view bytes, const std::string& path, const RegularFile::Verdict& target, AtomicWrite how,
                       NSError* error) {
    const bool ok = writeAtomically(bytes, path, target, how);
    if (!ok) reportFileError(error, kFileWriteUnknownError, path, errno);
    return ok;
}

}  // namespace

namespace NSData {

std::optional<Value::Data> dataWithContentsOfRegularFile(const std::string& path, uint64_t maximumLength, NSError* error) {
    const RegularFile file = RegularFile::open(path, maximumLength);
    if (!file.isOpen()) {
        reportRegularFileRefusal(error, path, maximumLength, file.refusal(), file.error());
        return std::nullopt;
    }
    Value::Data bytes;
    bytes.reserve(static_cast<size_t>(file.size()));
    // The size was checked before reading; a file still growing is stopped at the limit.
    const int e = readToEnd(file, maximumLength, bytes);
    if (e == EFBIG) {
        reportRegularFileRefusal(error, path, maximumLength, RegularFile::Refusal::TooLarge, EFBIG);
        return std::nullopt;
    }
    if (e != 0) {
        reportFileError(error, kFileReadUnknownError, path, e);
        return std::nullopt;
    }
    return bytes;
}

bool checkRegularFile(const std::string& path, uint64_t maximumLength, NSError* error) {
    const auto verdict = RegularFile::check(path, maximumLength);
    if (verdict.refusal == RegularFile::Refusal::None) return true;
    reportRegularFileRefusal(error, path, maximumLength, verdict.refusal, verdict.error);
    return false;
}


std::optional<Value::Data> dataWithContentsOfFile(const std::string& path, NSError* error) {
    return dataWithContentsOfRegularFile(path, kDefaultMaximumFileLength, error);
}

bool isRefusal(const NSError& error) { return error.userInfo[kRefusalKey].boolValue(); }

bool writeToFile_atomically(std::string_view bytes, const std::string& path, bool atomically, NSError* error) {
    const auto target = writableTarget(path, error);
    if (!target) return false;
    if (!atomically) {
        const int failure = writeDirectly(bytes, path);
        if (failure == kNotRegularTarget) reportRefusal(error, path, EINVAL, kNotRegular, false);
        else if (failure != 0) reportFileError(error, kFileWriteUnknownError, path, failure);
        return failure == 0;
    }
    return replaceAtomically(bytes, path, *target, {}, error);
}

bool writeToFile_atomically(const Value::Data& bytes, const std::string& path, bool atomically, NSError* error) {
    return writeToFile_atomically(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), path,
                                  atomically, error);
}

bool writeToFile_privately(std::string_view bytes, const std::string& path, NSError* error) {
    const auto target = writableTarget(path, error);
    return target && replaceAtomically(bytes, path, *target, {.privately = true}, error);
}

bool writeToNewFile(std::string_view bytes, const std::string& path, NSError* error) {
    // Whatever is at the path makes the rename fail: nothing is looked at first.
    if (writeAtomically(bytes, path, RegularFile::Verdict{}, {.replacing = false})) return true;
    const int failure = errno;
    reportFileError(error, kFileWriteUnknownError, path, failure);
    if (error && failure == EEXIST) error->code = NSFileWriteFileExistsError;
    return false;
}

bool writeToFile_atomicallySyncingLater(std::string_view bytes, const std::string& path, NSError* error) {
    const auto target = writableTarget(path, error);
    return target && replaceAtomically(bytes, path, *target, {.durable = false}, error);
}

bool writeToFile_atomicallySyncingLater(const Value::Data& bytes, const std::string& path, NSError* error) {
    return writeToFile_atomicallySyncingLater(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), path, error);
}

}  // namespace NSData
