/*
 * Opens a regular file within a size limit and reads it by offset. open() leaves the checks to
 * RegularFile and, when refused, turns the outcome into a refusal kind and a sentence for the
 * client. read() is the one path to the bytes, head() included, and it records the errno of a
 * failure for readFailure().
 */
#include "LocalHTTP/StaticFile.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "System/ByteSize.h"
#include "System/FileCalls.h"

namespace {

StaticFile::Refusal staticFileRefusal(const RegularFile& file) {
    switch (file.refusal()) {
    case RegularFile::Refusal::None: return StaticFile::Refusal::None;
    case RegularFile::Refusal::Missing: return StaticFile::Refusal::Missing;
    case RegularFile::Refusal::NotRegular: return StaticFile::Refusal::NotRegular;
    case RegularFile::Refusal::TooLarge: return StaticFile::Refusal::TooLarge;
    case RegularFile::Refusal::Unreadable:
        // The one outcome that errno splits in two: EACCES stays Unreadable, while EMFILE, no
        // descriptor left, becomes Busy.
        return StaticFile::isPassingFailure(file.error()) ? StaticFile::Refusal::Busy : StaticFile::Refusal::Unreadable;
    }
    return StaticFile::Refusal::Unreadable;
}

// What a client is told of a refused file.
std::string staticFileReason(StaticFile::Refusal refusal, int error, uint64_t maximumSize) {
    switch (refusal) {
    case StaticFile::Refusal::None: return {};
    case StaticFile::Refusal::Missing: return "not found";
    case StaticFile::Refusal::NotRegular: return "not a regular file";
    case StaticFile::Refusal::TooLarge:
        return "the file is larger than " + ByteSize::describe(maximumSize) + ", the most this host serves";
    case StaticFile::Refusal::Unreadable: return "the file cannot be read";
    case StaticFile::Refusal::Busy: return std::string("the host cannot open the file now (") + std::strerror(error) + ")";
    }
    return {};
}

}  // namespace

bool StaticFile::isPassingFailure(int error) {
    // Without the test for 0, a call that never failed would reach the default below and count as
    // a passing failure.
    if (error == 0 || FileCalls::isAbsence(error)) return false;
    switch (error) {
    // What is at the path, or its permissions, refuse it until someone changes them.
    case EACCES:
    case EPERM:
    case ELOOP:
    case ENAMETOOLONG:
    case EISDIR:
    case EROFS:
    case EXDEV:
    case EINVAL:  // a call the file's system does not offer (a flush, say)
        return false;
    default:
        return true;
    }
}

StaticFile::Opened StaticFile::open(const std::string& path, uint64_t maximumSize) {
    RegularFile file = RegularFile::open(path, maximumSize);
    if (!file.isOpen()) {
        const Refusal refusal = staticFileRefusal(file);
        return {nullptr, refusal, staticFileReason(refusal, file.error(), maximumSize)};
    }
    return {std::shared_ptr<StaticFile>(new StaticFile(std::move(file), path)), Refusal::None, {}};
}

ssize_t StaticFile::read(uint64_t offset, char* buffer, size_t length) const {
    const ssize_t n = file_.read(offset, buffer, length);
    // Taken at once, before another call can change errno. A later good read does not reset it.
    if (n < 0) readFailure_ = errno;
    return n;
}

std::string StaticFile::head(size_t length) const {
    std::string bytes(static_cast<size_t>(std::min<uint64_t>(length, size())), '\0');
    size_t got = 0;
    // One read may give fewer bytes than asked, so this goes on until the string is full. With a
    // length of 512 and a size of 10 the string starts at 10 bytes; if the file now ends after 6,
    // read() gives 0 and the string is cut to 6.
    while (got < bytes.size()) {
        const ssize_t n = read(got, bytes.data() + got, bytes.size() - got);
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    bytes.resize(got);
    return bytes;
}

bool StaticFile::sync() const { return FileCalls::fsync(file_.descriptor(), path_) == 0; }
