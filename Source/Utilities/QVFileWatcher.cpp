/*
 * Keeps one path group for each watched path and hands out entries as registration tokens.
 * Registering, removing and counting run synchronously on a private serial queue, which is what
 * protects the map of groups; calling them from that queue would deadlock. Groups are made for the
 * first client of a path and dropped with the last.
 */
#include "Utilities/QVFileWatcher.h"

#include "Foundation/NSException.h"
#include "Foundation/NSOperationQueue.h"
#include "Foundation/NSString.h"
#include "Utilities/QVFileWatcherPathGroup.h"

// The shared pointer is never destroyed, so the default watcher outlives static destruction.
std::shared_ptr<QVFileWatcher> QVFileWatcher::defaultWatcher() {
    static const auto* watcher = new std::shared_ptr<QVFileWatcher>(std::make_shared<QVFileWatcher>());
    return *watcher;
}

QVFileWatcher::QVFileWatcher()
    : queue_(dispatch_queue_create(
          NSString::stringWithFormat("com.kestrum.Folia.QVFileWatcher.%p", static_cast<const void*>(this)).c_str(),
          DISPATCH_QUEUE_SERIAL)) {}

QVFileWatcher::~QVFileWatcher() {
    // The groups go to the queue with the block: it owns them from now on.
    dispatch_async(queue_, [groups = std::move(groups_)] {
        for (const auto& [path, group] : groups) {
            group->invalidateEntries();
            group->teardown();
        }
    });
}

std::shared_ptr<QVFileWatcherEntry> QVFileWatcher::watchFileAtPath_queue_usingBlock(
    const std::string& filePath, std::shared_ptr<NSOperationQueue> queue, QVFileWatcherEntry::Block block) {
    NSParameterAssert(queue != nullptr);
    NSParameterAssert(block != nullptr);
    if (filePath.empty()) return nullptr;
    std::shared_ptr<QVFileWatcherEntry> token;
    dispatch_sync(queue_, [&] {
        // The lookup inserts an empty slot for a new path, so both failure exits have to erase it
        // again.
        auto& group = groups_[filePath];
        if (!group) {
            group = std::make_shared<QVFileWatcherPathGroup>(filePath, queue_);
            if (!group->setupSource()) {
                groups_.erase(filePath);
                return;
            }
        }
        auto entry = std::make_shared<QVFileWatcherEntry>(std::move(queue), std::move(block));
        // Fails only if the group has lost its source and cannot set up another.
        if (!group->addEntry(entry)) {
            groups_.erase(filePath);
            return;
        }
        token = std::move(entry);
    });
    return token;
}

void QVFileWatcher::removeWatcher(const std::shared_ptr<QVFileWatcherEntry>& token) {
    if (!token) return;
    dispatch_sync(queue_, [&] {
        auto found = groups_.find(token->filePath());
        if (found == groups_.end()) {
            // The group is already gone, but the token's block must still be dropped so that
            // queued messages stay silent.
            token->invalidate();
            return;
        }
        auto group = found->second;
        group->removeEntry(token);
        if (group->numberOfEntries() == 0) {
            group->teardown();
            groups_.erase(found);
        }
    });
}

size_t QVFileWatcher::groupCount() const {
    size_t count = 0;
    dispatch_sync(queue_, [&] { count = groups_.size(); });
    return count;
}
