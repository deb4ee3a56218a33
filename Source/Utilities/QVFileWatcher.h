#pragma once

#include <map>
#include <memory>
#include <string>

#include "Dispatch/Dispatch.h"
#include "Foundation/NSObject.h"
#include "Utilities/QVFileWatcherEntry.h"

class NSOperationQueue;
class QVFileWatcherPathGroup;

// Tells clients when the file at a path is created, deleted, replaced or modified, even before it
// exists: while the file is absent its parent directory is watched instead. One vnode source per
// path, shared by every client of that path; each client's block runs on the operation queue it
// gave. Everything else happens on the watcher's private serial queue, which registering and
// removing wait for.
//
// Destroying a watcher ends every registration (QVFileWatcherChangeInvalidated) on its queue after
// the watcher has gone; nothing freed is touched.
class QVFileWatcher : public NSObject {
public:
    // The shared watcher, made once.
    static std::shared_ptr<QVFileWatcher> defaultWatcher();

    QVFileWatcher();
    ~QVFileWatcher() override;

    // A token for the registration, or nullptr when neither the file nor its directory can be watched
    // (an empty path, a missing directory, the system's limit of watches: that one is logged). A null
    // queue or block is a programmer error.
    std::shared_ptr<QVFileWatcherEntry> watchFileAtPath_queue_usingBlock(const std::string& filePath,
                                                                         std::shared_ptr<NSOperationQueue> queue,
                                                                         QVFileWatcherEntry::Block block);
    // Ends a registration; its block is never called again. nullptr is ignored.
    void removeWatcher(const std::shared_ptr<QVFileWatcherEntry>& token);

    // Paths watched now (tests).
    size_t groupCount() const;

private:
    dispatch_queue_t queue_;
    std::map<std::string, std::shared_ptr<QVFileWatcherPathGroup>> groups_;
};
