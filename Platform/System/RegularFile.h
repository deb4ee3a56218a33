#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

// A file that a person or another program may have put in place, opened for reading only when it is a
// regular file (a link is followed) of at most a limit. Its type and size are looked at with stat()
// before it is opened, so a pipe is never waited on, a device never opened and an oversized (even
// sparse) file never read; it is then opened without blocking and looked at again through the
// descriptor, so what is read is what was checked even when the name is given another file meanwhile.
// Holds the descriptor (closed with the object) and the size; readers map a refusal to their own words.
// Its calls go through FileCalls, so a test can make any of them fail.
class RegularFile {
public:
    enum class Refusal { None, Missing, NotRegular, TooLarge, Unreadable };
    // What looking at a path found.
    struct Verdict {
        Refusal refusal = Refusal::None;
        // Missing, Unreadable: the errno of the failed call (ENOENT for a missing file);
        // NotRegular: EISDIR for a folder, EINVAL for anything else; TooLarge: EFBIG; else 0.
        int error = 0;
        uint64_t size = 0;  // of the file found, when it is a regular one
        // checkReplaceable: whether a regular file is there to replace, and its permission bits.
        bool found = false;
        mode_t permissions = 0;
    };

    // The checks with stat() alone, nothing opened: for a file another reader then opens in its own way.
    static Verdict check(const std::string& path, uint64_t maximumSize);
    // For a writer that puts a new file in place of what is at the path (a rename over it): only nothing
    // (a new path: no such file) or a regular file (a link is followed) may be replaced. A folder, a
    // device, a pipe or a socket there is NotRegular (EISDIR for a folder, EINVAL else), to refuse and
    // leave as it is. A stat that failed for a passing reason (an I/O error, no memory) says nothing of
    // what is there: Unreadable with its errno, to refuse as well.
    static Verdict checkReplaceable(const std::string& path);
    // The checks, then the file opened and checked again; isOpen() tells whether it was refused.
    static RegularFile open(const std::string& path, uint64_t maximumSize);

    RegularFile() = default;
    ~RegularFile();
    RegularFile(RegularFile&& other) noexcept;
    RegularFile& operator=(RegularFile&& other) noexcept;
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    Refusal refusal() const { return verdict_.refusal; }
    int error() const { return verdict_.error; }
    int descriptor() const { return fd_; }
    uint64_t size() const { return verdict_.size; }
    // Up to `length` bytes from `offset` (one pread, retried when interrupted): the count, 0 at the end,
    // -1 (and errno) on an error.
    ssize_t read(uint64_t offset, void* buffer, size_t length) const;

private:
    int fd_ = -1;
    Verdict verdict_;
    std::string path_;  // opened, for FileCalls
};
