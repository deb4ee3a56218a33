/*
 * Runs an accessor while an advisory lock is held on the file it names. Both public methods go
 * through coordinateItem, which checks the URL, opens something to lock, takes the lock and then
 * calls the accessor on the same thread. The option arguments are unnamed and change nothing; the
 * exclusive flag alone tells reading from writing.
 */
#include "Foundation/NSFileCoordinator.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "Foundation/FileLock.h"
#include "Foundation/NSFileManager.h"
#include "Foundation/NSString.h"

namespace {

// The item itself, or its folder while it does not exist yet, opened for an advisory lock.
int openItemForCoordination(const std::string& path) {
    // Not blocking: opening a pipe would wait for a writer.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0 && errno == ENOENT) {
        // For a missing "notes/new.txt" the lock goes on "notes"; an empty folder part means the
        // working directory. If the folder cannot be opened either, the negative descriptor is
        // returned.
        const std::string folder = NSString::stringByDeletingLastPathComponent(path);
        fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    return fd;
}

bool coordinateItem(const std::shared_ptr<NSURL>& url, bool exclusive, NSError* error, const NSFileCoordinator::Accessor& accessor) {
    const bool reading = !exclusive;
    if (!url || !url->isFileURL()) {
        if (error) *error = NSFileManager::fileError(EINVAL, url ? url->absoluteString() : std::string(), reading);
        return false;
    }
    const std::string path = url->path();
    FileLock lock(openItemForCoordination(path), path, exclusive);
    if (!lock.locked()) {
        if (error) *error = NSFileManager::fileError(lock.error(), path, reading);
        return false;
    }
    // The lock object lives until this function returns, so it outlasts the call. An empty
    // accessor is skipped, since calling one would throw, and still counts as success.
    if (accessor) accessor(url);
    return true;
}

}  // namespace

bool NSFileCoordinator::coordinateReadingItemAtURL_options_error_byAccessor(const std::shared_ptr<NSURL>& url,
                                                                           NSFileCoordinatorReadingOptions, NSError* error,
                                                                           const Accessor& accessor) const {
    return coordinateItem(url, false, error, accessor);
}

bool NSFileCoordinator::coordinateWritingItemAtURL_options_error_byAccessor(const std::shared_ptr<NSURL>& url,
                                                                           NSFileCoordinatorWritingOptions, NSError* error,
                                                                           const Accessor& accessor) const {
    return coordinateItem(url, true, error, accessor);
}
