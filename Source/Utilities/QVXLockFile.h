#pragma once

#include <string>

#include "Foundation/NSObject.h"

// An advisory whole-file lock (flock) between processes, shared or exclusive. The file is created
// when missing (mode 0666 before the umask) and never deleted. Not for use from several threads at once.
class QVXLockFile : public NSObject {
public:
    explicit QVXLockFile(std::string path);
    ~QVXLockFile() override;

    const std::string& path() const { return path_; }
    bool locked() const { return locked_; }

    // Waits for the lock. When already locked nothing is done (whatever kind is asked) and the
    // answer is true. False for an empty path or a file that cannot be opened.
    bool lock(bool exclusive);
    // The same without waiting: false at once when another holder has a conflicting lock.
    bool tryLock(bool exclusive);
    // Releases the lock and closes the file; nothing when not locked.
    void unlock();

private:
    bool lock_blocking(bool exclusive, bool blocking);

    std::string path_;
    int fd_ = -1;
    bool locked_ = false;
};
