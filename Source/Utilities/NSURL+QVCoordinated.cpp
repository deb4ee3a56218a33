#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "Foundation/FileLock.h"
#include "Foundation/NSFileManager.h"
#include "Foundation/NSString.h"
#include "Foundation/NSThread.h"
#include "Utilities/QVLogger.h"
#include "Utilities/NSURL+QVAdditions.h"

namespace NSURL_QVCoordinated {

namespace {

// The item itself, or its folder while it does not exist yet (a writer about to create it), opened
// for an advisory lock: flock locks belong to the open file, so two threads of this process exclude
// each other just as two processes do.
int openForLock(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
        const std::string folder = NSString::stringByDeletingLastPathComponent(path);
        fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    return fd;
}

bool coordinate(const std::shared_ptr<NSURL>& url, int operation, bool reading, NSError* error,
                const Accessor& accessor) {
    if (!url || !url->isFileURL()) {
        if (error) *error = NSFileManager::fileError(EINVAL, url ? url->absoluteString() : std::string(), reading);
        return false;
    }
    const std::string path = url->path();
    FileLock lock(openForLock(path), operation == LOCK_EX);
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
