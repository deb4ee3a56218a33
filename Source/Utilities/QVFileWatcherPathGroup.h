#pragma once

#include <memory>
#include <set>
#include <string>

#include "Dispatch/Dispatch.h"
#include "Foundation/NSObject.h"
#include "Utilities/QVFileWatcherEntry.h"

// One watched path of the file watcher: its vnode source and its clients. The source watches the
// file, or, while the file is absent, its parent directory, and moves between the two as the file
// comes and goes. Used only on the watcher's private queue.
class QVFileWatcherPathGroup : public NSObject {
public:
    QVFileWatcherPathGroup(std::string filePath, dispatch_queue_t targetQueue);
    ~QVFileWatcherPathGroup() override;

    const std::string& filePath() const { return filePath_; }
    size_t numberOfEntries() const { return entries_.size(); }
    bool isWatchingDirectory() const { return watchingDirectory_; }
    bool hasSource() const { return source_ != nullptr; }

    // Sets the entry's path and adds it; sets up a source first when there is none. False when no
    // source can be set up (the entry is not added).
    bool addEntry(const std::shared_ptr<QVFileWatcherEntry>& entry);
    void removeEntry(const std::shared_ptr<QVFileWatcherEntry>& entry);

    // Watches the file, else its directory; false when neither can be opened (or watched).
    bool setupSource();
    void teardown();
    void handleDeleteOrRename();
    void handleWrite();
    // Every entry hears QVFileWatcherChangeInvalidated and is invalidated; the group is left empty.
    void invalidateEntries();
    static void enqueueBlocksForEntries_withChange(const std::set<std::shared_ptr<QVFileWatcherEntry>>& entries,
                                                   QVFileWatcherChange change);

private:
    dispatch_source_t openSource(const std::string& path);
    void handleEvent(unsigned long events);

    std::set<std::shared_ptr<QVFileWatcherEntry>> entries_;
    const dispatch_queue_t queue_;
    dispatch_source_t source_;
    bool watchingDirectory_ = false;
    const std::string filePath_;
};
