#pragma once

#include <string>

// An advisory lock (flock) on a lock file, held for the life of the object. Other processes taking
// the same file wait for it; shared holders exclude exclusive ones. flock locks belong to the open
// file, so two threads of this process exclude each other just as two processes do. The lock file is
// made when missing (its folder must exist) and never removed: removing it would let a newcomer
// lock a new file while an old holder still holds the removed one.
class FileLock {
public:
    // Locks the lock file at path.
    FileLock(const std::string& path, bool exclusive);
    // Locks a file or folder the caller opened from `path` (a negative descriptor: its open failed,
    // errno says why); the lock owns the descriptor from here on and closes it.
    FileLock(int descriptor, const std::string& path, bool exclusive);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    bool locked() const { return fd_ >= 0; }
    // Why it is not locked (an errno value), else 0.
    int error() const { return error_; }

private:
    int fd_ = -1;
    int error_ = 0;
};
