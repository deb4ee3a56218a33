/*
 * Shares one open cache per path between its callers and counts their requests, so the purge that
 * brings the count to zero drops the manager's reference. Both maps and the exclusion set are
 * touched only in blocks run with dispatch_sync on one serial queue, which serves as their lock.
 * The directory clean-up runs there too and consults the same maps, so it cannot race with a path
 * being opened.
 */
#include "Cache/QVPersistentCacheManager.h"

#include <algorithm>
#include <vector>

#include "Foundation/NSFileManager.h"
#include "Foundation/NSString.h"
#include "ObjC/ObjCClass.h"

OBJC_REGISTER_CLASS(QVPersistentCacheManager, NSObject);

QVPersistentCacheManager::QVPersistentCacheManager()
    : accessQueue_(dispatch_queue_create("com.kestrum.brivomobile.qvpersistentcachemanager", DISPATCH_QUEUE_SERIAL)) {}

std::shared_ptr<QVPersistentCacheManager> QVPersistentCacheManager::sharedInstance() {
    // Image caches hold the instance for their life and so do the blocks they queue, so work still
    // running while the process exits keeps it alive through its own reference.
    static const auto& instance = *new auto(std::make_shared<QVPersistentCacheManager>());
    return instance;
}

std::shared_ptr<QVPersistentCache> QVPersistentCacheManager::cacheForPath_maxSize(const std::string& path,
                                                                                  uint64_t maxSize) {
    std::shared_ptr<QVPersistentCache> cache;
    // Finding and opening happen in one block, so two threads asking for the same path cannot both
    // open it. A block already on this queue must not call in here: dispatch_sync onto its own
    // serial queue deadlocks.
    dispatch_sync(accessQueue_, [&] {
        auto found = caches_.find(path);
        if (found != caches_.end()) {
            cache = found->second;
        } else {
            cache = QVPersistentCache::initWithPath_maxSize(path, maxSize);
            // A failed open is not stored: the caller gets null and the next request tries again.
            if (cache) caches_.emplace(path, cache);
        }
        // The request is counted whatever the open returned, so the pairing with one purge holds
        // either way.
        ++pathRequestCount_[path];
    });
    return cache;
}

void QVPersistentCacheManager::purgeFromCache(const std::string& path) {
    std::shared_ptr<QVPersistentCache> closing;
    dispatch_sync(accessQueue_, [&] {
        auto count = pathRequestCount_.find(path);
        if (count == pathRequestCount_.end()) return;
        // With two requests, the first purge takes the count from 2 to 1 and stops here; the
        // second reaches 0 and goes on to drop the entry.
        if (--count->second > 0) return;
        pathRequestCount_.erase(count);
        auto found = caches_.find(path);
        if (found == caches_.end()) return;
        closing = std::move(found->second);
        caches_.erase(found);
    });
    // The connection closes here, off the queue, when nothing else holds the cache.
}

// The clean-up compares this as an exact string with the directory joined to the entry, so the
// path must be spelled the same way.
void QVPersistentCacheManager::addCleanupExclusionPath(const std::string& path) {
    dispatch_sync(accessQueue_, [&] { excludedCachesForCleanup_.insert(path); });
}

size_t QVPersistentCacheManager::requestCountForPath(const std::string& path) {
    size_t count = 0;
    dispatch_sync(accessQueue_, [&] {
        auto found = pathRequestCount_.find(path);
        count = found == pathRequestCount_.end() ? 0 : found->second;
    });
    return count;
}

void QVPersistentCacheManager::cleanUpCacheFilesInPath_withExtension(const std::string& directory,
                                                                     const std::string& extension) {
    dispatch_sync(accessQueue_, [&] {
        auto fm = NSFileManager::defaultManager();
        const auto entries = fm->subpathsOfDirectoryAtPath_error(directory);
        if (!entries) return;
        struct Record {
            std::string path;
            double modified;
            uint64_t size;
        };
        std::vector<Record> records;
        uint64_t total = 0;
        for (const auto& entry : *entries) {
            if (NSString::pathExtension(entry) != extension) continue;
            const std::string full = NSString::stringByAppendingPathComponent(directory, entry);
            if (excludedCachesForCleanup_.contains(full)) continue;
            const auto attributes = fm->attributesOfItemAtPath_error(full);
            if (!attributes || (*attributes)["NSFileType"].stringValue() != "NSFileTypeRegular") continue;
            const Value& date = (*attributes)["NSFileModificationDate"];
            // A negative size is raised to 0, since the cast to unsigned would make it enormous.
            const auto size = static_cast<uint64_t>(std::max<int64_t>(0, (*attributes)["NSFileSize"].integerValue()));
            // A file without a date counts as changed at the reference date, so it goes before
            // files changed later.
            records.push_back({full, date.asDate() ? date.asDate()->timeIntervalSinceReferenceDate() : 0, size});
            total += size;
        }
        if (total <= kCleanupThreshold) return;
        std::stable_sort(records.begin(), records.end(),
                         [](const Record& a, const Record& b) { return a.modified < b.modified; });
        // Oldest first: files of 60, 80 and 100 million bytes total 240 million; deleting the 60
        // leaves 180 million, below the threshold, and the loop stops. Open caches count in the
        // total but are passed over.
        for (const auto& record : records) {
            if (total < kCleanupThreshold) break;
            if (caches_.contains(record.path)) continue;
            // A failed delete leaves the total alone, so the next file is tried; the min keeps the
            // unsigned total from wrapping.
            if (fm->removeItemAtPath_error(record.path)) total -= std::min(total, record.size);
        }
    });
}

void QVPersistentCacheManager::_cleanCachesInPath(const std::string& path) {
    cleanUpCacheFilesInPath_withExtension(NSString::stringByDeletingLastPathComponent(path),
                                          NSString::pathExtension(path));
}
