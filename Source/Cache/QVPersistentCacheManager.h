#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "Cache/QVPersistentCache.h"
#include "Dispatch/Dispatch.h"
#include "Foundation/NSObject.h"

// The process-wide registry of open item cache files: each path is opened once and stays open while
// requests for it are outstanding. Callers pair each cacheForPath_maxSize with one purgeFromCache.
// It also deletes the oldest cache files of a directory once together they exceed 200 MiB.
class QVPersistentCacheManager : public NSObject {
public:
    static constexpr uint64_t kCleanupThreshold = 209715200;

    static std::shared_ptr<QVPersistentCacheManager> sharedInstance();
    QVPersistentCacheManager();

    // The open cache of the path, or a newly opened one; a cache already open keeps its maximum.
    std::shared_ptr<QVPersistentCache> cacheForPath_maxSize(const std::string& path, uint64_t maxSize);
    void purgeFromCache(const std::string& path);
    void addCleanupExclusionPath(const std::string& path);
    // Deletes the oldest files with the extension under the directory (recursively) that are neither
    // open nor excluded, once their total is above the threshold, until it is below.
    void cleanUpCacheFilesInPath_withExtension(const std::string& directory, const std::string& extension);
    void _cleanCachesInPath(const std::string& path);

    // Outstanding requests for the path (tests).
    size_t requestCountForPath(const std::string& path);

private:
    std::map<std::string, std::shared_ptr<QVPersistentCache>> caches_;
    std::map<std::string, size_t> pathRequestCount_;
    std::set<std::string> excludedCachesForCleanup_;
    dispatch_queue_t accessQueue_;
};
