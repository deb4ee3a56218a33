#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "System/RegularFile.h"

// A file the content host sends (the public folder's files, its kept clips and media), opened to be
// sent in pieces, never read whole into memory. Only a regular file of at most the given size is
// opened (RegularFile: its type and size are looked at before it is opened), so a pipe, a device or a
// huge (even sparse) file is refused at once rather than holding a worker or the host's memory.
class StaticFile {
public:
    // Busy: a call on the file failed for a passing reason, not the file's own fault (no descriptor
    // left, no memory, an I/O error, a full disk), so the file may well be served if asked again;
    // Unreadable: it could not be read for a lasting reason (no permission).
    enum class Refusal { None, Missing, NotRegular, TooLarge, Unreadable, Busy };
    struct Opened {
        std::shared_ptr<StaticFile> file;  // null when refused
        Refusal refusal = Refusal::None;
        std::string reason;  // what a client is told ("not a regular file")
    };
    static Opened open(const std::string& path, uint64_t maximumSize);
    // Whether a failed call's errno says nothing of the file itself: anything but its absence (see
    // FileCalls::isAbsence) and the lasting refusals of its name or its permissions. Such a failure
    // never makes a kept file count as missing or damaged.
    static bool isPassingFailure(int error);
    StaticFile(const StaticFile&) = delete;
    StaticFile& operator=(const StaticFile&) = delete;

    uint64_t size() const { return file_.size(); }
    // Up to `length` bytes from `offset`; 0 at the end, -1 on an error.
    ssize_t read(uint64_t offset, char* buffer, size_t length) const;
    // The errno of the last read that failed, 0 when none did: a reader that was given fewer bytes
    // than it asked for tells a file cut short (0) from a read that failed.
    int readFailure() const { return readFailure_.load(); }
    // Up to `length` bytes from the start (fewer when the file is shorter or cannot be read).
    std::string head(size_t length) const;
    // Puts what was written to the file on the disk; false (and errno) when that fails.
    bool sync() const;

private:
    StaticFile(RegularFile file, std::string path) : file_(std::move(file)), path_(std::move(path)) {}
    RegularFile file_;
    std::string path_;  // opened, for FileCalls
    mutable std::atomic<int> readFailure_{0};
};
