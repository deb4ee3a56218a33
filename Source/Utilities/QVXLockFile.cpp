/*
 * Holds a flock-style lock through an open descriptor that lives exactly as long as the lock. Both
 * ways of locking meet in one function, which opens the file, asks for the lock and closes the
 * file again if it is not granted. Destroying the object releases the lock.
 */
#include "Utilities/QVXLockFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "ObjC/ObjCClass.h"
#include "System/FileCalls.h"

OBJC_REGISTER_CLASS(QVXLockFile, NSObject);

QVXLockFile::QVXLockFile(std::string path) : path_(std::move(path)) {}

QVXLockFile::~QVXLockFile() { unlock(); }

bool QVXLockFile::lock(bool exclusive) { return lock_blocking(exclusive, true); }

bool QVXLockFile::tryLock(bool exclusive) { return lock_blocking(exclusive, false); }

bool QVXLockFile::lock_blocking(bool exclusive, bool blocking) {
    if (locked_) return true;
    if (path_.empty()) return false;
    fd_ = FileCalls::open(path_, O_RDONLY | O_CREAT, 0666);
    if (fd_ < 0) return false;
    // A non-waiting exclusive request becomes LOCK_EX | LOCK_NB, for example.
    const int operation = (exclusive ? LOCK_EX : LOCK_SH) | (blocking ? 0 : LOCK_NB);
    int result;
    do {
        // A signal can interrupt the wait; that is no refusal, so the request is repeated.
        result = FileCalls::lock(fd_, path_, operation);
    } while (result != 0 && errno == EINTR);
    if (result == 0) {
        locked_ = true;
    } else {
        ::close(fd_);
        fd_ = -1;
    }
    return locked_;
}

void QVXLockFile::unlock() {
    if (!locked_) return;
    FileCalls::lock(fd_, path_, LOCK_UN);
    ::close(fd_);
    fd_ = -1;
    locked_ = false;
}
