/*
 * Follows one path through a vnode source that sits on the file or, while that is absent, on its
 * parent directory. An event reaches handleEvent(), which either reports a plain write or tears
 * the source down and sets up a new one; comparing what was watched before and after tells which
 * change to report. Messages are queued on each client's operation queue. If no source can be set
 * up, all entries are invalidated. The state has no lock and relies on the watcher's serial queue.
 */
#include "Utilities/QVFileWatcherPathGroup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "Foundation/NSOperationQueue.h"
#include "Foundation/NSString.h"
#include "Utilities/QVLogger.h"

namespace {

constexpr unsigned long kWatchedEvents =
    DISPATCH_VNODE_DELETE | DISPATCH_VNODE_WRITE | DISPATCH_VNODE_EXTEND | DISPATCH_VNODE_RENAME | DISPATCH_VNODE_REVOKE;

}  // namespace

QVFileWatcherPathGroup::QVFileWatcherPathGroup(std::string filePath, dispatch_queue_t targetQueue)
    : queue_(std::move(targetQueue)), filePath_(std::move(filePath)) {}

QVFileWatcherPathGroup::~QVFileWatcherPathGroup() { teardown(); }

bool QVFileWatcherPathGroup::addEntry(const std::shared_ptr<QVFileWatcherEntry>& entry) {
    if (!entry) return false;
    entry->setFilePath(filePath_);
    // A group whose source was lost gets another try here, before the entry is inserted, so a
    // failure leaves the set unchanged.
    if (!source_ && !setupSource()) return false;
    entries_.insert(entry);
    return true;
}

void QVFileWatcherPathGroup::removeEntry(const std::shared_ptr<QVFileWatcherEntry>& entry) {
    if (entries_.erase(entry) > 0) entry->invalidate();
}

dispatch_source_t QVFileWatcherPathGroup::openSource(const std::string& path) {
    // For events only, and a final symbolic link is watched itself, not followed.
    const int descriptor = open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0) return nullptr;
    dispatch_source_t source = dispatch_source_create(DISPATCH_SOURCE_TYPE_VNODE, uintptr_t(descriptor), kWatchedEvents, queue_);
    // Saved before close(), which may overwrite errno.
    const int error = errno;
    // The watch holds the node; a descriptor kept open would keep a removed node from being reported.
    close(descriptor);
    if (!source) {
        if (error == ENOSPC) {
            QV_LOG("QVFileWatcher cannot watch \"%@\": the system's limit of watches is reached", path);
        }
        return nullptr;
    }
    // Weak references, because the source owns its handler: a strong one to the source would be a
    // cycle, and one to the group would keep it alive. shared_from_this() requires the group to be
    // owned by a shared_ptr already, so the constructor cannot set up the source.
    std::weak_ptr<QVFileWatcherPathGroup> weakSelf = std::static_pointer_cast<QVFileWatcherPathGroup>(shared_from_this());
    std::weak_ptr<DispatchSource> weakSource = source;
    dispatch_source_set_event_handler(source, [weakSelf, weakSource] {
        auto self = weakSelf.lock();
        auto firing = weakSource.lock();
        // Events of a source already replaced are stale.
        if (self && firing && self->source_ == firing) self->handleEvent(dispatch_source_get_data(firing));
    });
    dispatch_resume(source);
    return source;
}

bool QVFileWatcherPathGroup::setupSource() {
    if (source_) {
        QV_LOG("%s called with an active source on %@", __func__, filePath_);
        return true;
    }
    if (auto fileSource = openSource(filePath_)) {
        source_ = std::move(fileSource);
        watchingDirectory_ = false;
        return true;
    }
    // The directory is watched before the file is tried a second time. A file created in between
    // is then either found by that second try or reported by the directory source; with the steps
    // swapped it could be missed. A bare name such as "notes.txt" has an empty parent, which
    // becomes ".".
    const std::string parent = NSString::stringByDeletingLastPathComponent(filePath_);
    auto directorySource = openSource(parent.empty() ? std::string(".") : parent);
    if (!directorySource) return false;
    // The file may have appeared in between.
    if (auto fileSource = openSource(filePath_)) {
        dispatch_source_cancel(directorySource);
        source_ = std::move(fileSource);
        watchingDirectory_ = false;
        return true;
    }
    source_ = std::move(directorySource);
    watchingDirectory_ = true;
    return true;
}

// May be called repeatedly; without a source it does nothing. The entries stay, so setupSource()
// can go on serving them.
void QVFileWatcherPathGroup::teardown() {
    if (!source_) return;
    dispatch_source_cancel(source_);
    source_ = nullptr;
}

void QVFileWatcherPathGroup::handleEvent(unsigned long events) {
    // Checked first because events can arrive combined: after a delete or rename the source is on
    // the wrong node, and a write reported with it needs no message of its own.
    if (events & (DISPATCH_VNODE_DELETE | DISPATCH_VNODE_RENAME | DISPATCH_VNODE_REVOKE)) {
        handleDeleteOrRename();
    } else if (events & (DISPATCH_VNODE_WRITE | DISPATCH_VNODE_EXTEND)) {
        handleWrite();
    } else {
        QV_LOG("Unexpected data from event handler: %#lx", events);
    }
}

void QVFileWatcherPathGroup::handleDeleteOrRename() {
    // Read before setupSource() overwrites the flag. File to directory means deleted, directory to
    // file means created, and file to file means modified, as when a program saves by renaming a
    // new file over the old one.
    const bool wasWatchingDirectory = watchingDirectory_;
    teardown();
    if (!setupSource()) {
        invalidateEntries();
        return;
    }
    if (watchingDirectory_) {
        // Still watching the directory: the directory itself moved and the file is still absent.
        if (!wasWatchingDirectory) enqueueBlocksForEntries_withChange(entries_, QVFileWatcherChangeDeleted);
    } else {
        enqueueBlocksForEntries_withChange(
            entries_, wasWatchingDirectory ? QVFileWatcherChangeCreated : QVFileWatcherChangeModified);
    }
}

void QVFileWatcherPathGroup::handleWrite() {
    if (!watchingDirectory_) {
        enqueueBlocksForEntries_withChange(entries_, QVFileWatcherChangeModified);
        return;
    }
    // A directory write may concern any name in it, so check whether this path exists now. lstat()
    // matches O_NOFOLLOW in openSource(): a symbolic link counts as present even if its target is
    // missing.
    struct stat status {};
    if (lstat(filePath_.c_str(), &status) != 0) {
        if (errno != ENOENT) QV_LOG("Unexpected error with lstat(\"%@\"): %s", filePath_, std::strerror(errno));
        return;
    }
    teardown();
    if (!setupSource()) {
        invalidateEntries();
        return;
    }
    // The file can vanish again after lstat(); the group is then back on the directory and reports
    // nothing.
    if (!watchingDirectory_) enqueueBlocksForEntries_withChange(entries_, QVFileWatcherChangeCreated);
}

void QVFileWatcherPathGroup::invalidateEntries() {
    std::set<std::shared_ptr<QVFileWatcherEntry>> entries;
    // The set is emptied before any message is queued, so the group already has no entries when
    // clients hear of the end.
    entries.swap(entries_);
    enqueueBlocksForEntries_withChange(entries, QVFileWatcherChangeInvalidated);
}

void QVFileWatcherPathGroup::enqueueBlocksForEntries_withChange(const std::set<std::shared_ptr<QVFileWatcherEntry>>& entries,
                                                                QVFileWatcherChange change) {
    for (const auto& entry : entries) {
        // The last message takes the block with it; any other reads it when it runs, so a client that
        // removed its registration meanwhile hears nothing more.
        auto block = change == QVFileWatcherChangeInvalidated ? entry->block() : QVFileWatcherEntry::Block();
        // Ended before the message is queued: a client that hears it finds its registration over.
        if (change == QVFileWatcherChangeInvalidated) entry->invalidate();
        // The operation holds the entry itself, so it stays alive until the message has run, even
        // if the group has dropped it.
        entry->queue()->addOperationWithBlock([entry, block, change] {
            auto run = block ? block : entry->block();
            if (run) run(change);
        });
    }
}
