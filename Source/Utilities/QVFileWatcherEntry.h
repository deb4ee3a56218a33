#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "Foundation/NSObject.h"

class NSOperationQueue;

// What happened at a watched path, as the client's block hears it.
enum QVFileWatcherChange : long {
    QVFileWatcherChangeCreated = 1,      // the file appeared where there was none
    QVFileWatcherChangeDeleted = 2,      // the file went away
    QVFileWatcherChangeModified = 3,     // written, extended, or replaced by another file at the path
    QVFileWatcherChangeInvalidated = 4,  // the path can no longer be watched; the registration ended
};

// One client's registration with the file watcher: its token. Equality is identity.
class QVFileWatcherEntry : public NSObject {
public:
    using Block = std::function<void(long change)>;

    QVFileWatcherEntry(std::shared_ptr<NSOperationQueue> queue, Block block)
        : queue_(std::move(queue)), block_(std::move(block)) {}

    std::string filePath() const;
    void setFilePath(std::string path);
    const std::shared_ptr<NSOperationQueue>& queue() const { return queue_; }
    // Empty once invalidated.
    Block block() const;
    // Drops the block (and what it holds); the entry hears nothing more.
    void invalidate();

    size_t hash() const override;

private:
    mutable std::mutex mutex_;
    std::string filePath_;
    const std::shared_ptr<NSOperationQueue> queue_;
    Block block_;
};
