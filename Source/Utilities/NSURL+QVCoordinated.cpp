#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "Foundation/NSFileManager.h"
#include "Foundation/NSString.h"
#include "Foundation/NSThread.h"
#include "Utilities/QVLogger.h"
#include "Utilities/NSURL+QVAdditions.h"

namespace NSURL_QVCoordinated {

namespace {

// An advisory lock held for the life of the object. flock locks belong to the open file, so two
// threads of this process exclude each other just as two processes do.
class FileLock {
public:
    FileLock(const std::string& path, int operation) {
        // The item itself, or its folder while it does not exist yet (a writer about to create it).
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd_ < 0 && errno == ENOENT) {
            const std::string folder = NSString::stringByDeletingLastPathComponent(path);
            fd_ = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        }
        if (fd_ < 0) {
            error_ = errno;
            return;
        }
        while (::flock(fd_, operation) != 0) {
            if (errno == EINTR) continue;
            error_ = errno;
            ::close(fd_);
            fd_ = -1;
            return;
        }
    }
    ~FileLock() {
        if (fd_ >= 0) ::close(fd_);  // closing releases the lock
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    bool locked() const { return fd_ >= 0; }
    int error() const { return error_; }

private:
    int fd_ = -1;
    int error_ = 0;
};

bool coordinate(const std::shared_ptr<NSURL>& url, int operation, bool reading, NSError* error,
                const Accessor& accessor) {
    if (!url || !url->isFileURL()) {
        if (error) *error = NSFileManager::fileError(EINVAL, url ? url->absoluteString() : std::string(), reading);
        return false;
    }
    const std::string path = url->path();
    FileLock lock(path, operation);
    if (!lock.locked()) {
        if (error) *error = NSFileManager::fileError(lock.error(), path, reading);
        return false;
    }
    if (accessor) accessor(url);
    return true;
}

}  // namespace

bool coordinateReadingItemAtURL_options_error_byAccessor(const std::shared_ptr<NSURL>& url,
                                                        NSFileCoordinatorReadingOptions, NSError* error,
                                                        const Accessor& accessor) {
    if (NSThread::isMainThread()) {
        QV_LOG("This should not be called from the foreground thread. [URL: %@]",
               url ? url->absoluteString() : std::string("(null)"));
    }
    return coordinate(url, LOCK_SH, true, error, accessor);
}

bool coordinateWritingItemAtURL_options_error_byAccessor(const std::shared_ptr<NSURL>& url,
                                                        NSFileCoordinatorWritingOptions, NSError* error,
                                                        const Accessor& accessor) {
    return coordinate(url, LOCK_EX, false, error, accessor);
}

}  // namespace NSURL_QVCoordinated

namespace NSURL_QVUbiquity {

bool isDownloaded(const NSURL& url) {
    return url.isFileURL() && NSFileManager::defaultManager()->fileExistsAtPath(url.path());
}

}  // namespace NSURL_QVUbiquity
