#include "Foundation/FileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "Dispatch/WorkerPool.h"
#include "System/FileCalls.h"

FileLock::FileLock(const std::string& path, bool exclusive)
    : FileLock(FileCalls::open(path, O_RDWR | O_CREAT, 0600), path, exclusive) {}

FileLock::FileLock(int descriptor, const std::string& path, bool exclusive) : fd_(descriptor) {
    if (fd_ < 0) {
        error_ = errno;
        return;
    }
    // A worker waiting here lets the pool start another in its place.
    WorkerPool::BlockingScope blocking;
    while (FileCalls::lock(fd_, path, exclusive ? LOCK_EX : LOCK_SH) != 0) {
        if (errno == EINTR) continue;
        error_ = errno;
        ::close(fd_);
        fd_ = -1;
        return;
    }
}

FileLock::~FileLock() {
    if (fd_ >= 0) ::close(fd_);  // closing releases the lock
}
