/*
 * Holds one client's path and block under a mutex, since the watcher's queue changes them while
 * the client's operation queue reads them.
 */
#include "Utilities/QVFileWatcherEntry.h"

#include "Foundation/NSOperationQueue.h"

std::string QVFileWatcherEntry::filePath() const {
    std::lock_guard lock(mutex_);
    return filePath_;
}

void QVFileWatcherEntry::setFilePath(std::string path) {
    std::lock_guard lock(mutex_);
    filePath_ = std::move(path);
}

QVFileWatcherEntry::Block QVFileWatcherEntry::block() const {
    std::lock_guard lock(mutex_);
    return block_;
}

void QVFileWatcherEntry::invalidate() {
    // Declared before the lock, so the block is destroyed after unlocking; destructors of its
    // captures may then use this entry without deadlock.
    Block released;
    std::lock_guard lock(mutex_);
    released.swap(block_);
}

size_t QVFileWatcherEntry::hash() const {
    std::lock_guard lock(mutex_);
    return std::hash<std::string>{}(filePath_) ^ std::hash<const void*>{}(queue_.get()) ^
           std::hash<const void*>{}(static_cast<const void*>(&block_));
}
